// Conic interior point: the records of the main loop and the routines it runs
// every iteration (cone scalings, semidefinite congruences and updates, the
// bound map, products with A, residual norms and the termination test).
//
// Layout of the primal vector: numloli linear variables with a lower bound
// only, numrali with both bounds (ks = numloli + numrali in all), then the
// cones in this order: quadratic cones of the first group, quadratic of the
// second group, rotated quadratic of the first group, rotated of the second,
// exponential cones, power cones; cone k holds positions conestart[k] ..
// conestart[k+1]-1. The semidefinite blocks follow in packed form (lower
// triangle by columns). Per-member vectors of the cones (conelambda,
// qconepoint, sconepoint) start at the first cone member: member j of cone k
// is entry conestart[k] - conestart[0] + j. Per-cone values are indexed by
// the cone number; the 3 x 3 matrices (nine doubles, by rows) by the number
// of the cone among the exponential and power cones.
//
// Every scratch vector is carved from the caller's work buffer; nothing here
// allocates.
#ifndef KOVRA_HOMO_INTPNTCO_H
#define KOVRA_HOMO_INTPNTCO_H

#include <algorithm>
#include <cstdint>

#include "homo/intpnt.h"

struct sysenv;
struct mathenv;
struct cottont;
struct spmat;
struct spm32;
struct kosm;
struct ipfac;

enum {
  INTPNTCO_STA_SCALING = 12,  // a three-dimensional scaling broke down
  INTPNTCO_STA_PARALLEL = 23, // a dense kernel of a parallel product failed
};

// Progress hook of the iteration report: (handle, event code, statistics) -> stop answer.
typedef int32_t (*intpntco_hookfn)(void *handle, int32_t code, intpnt_stats *stats);

// Problem data, cone descriptors and the current iterate.
struct intpntco_work {
  sysenv *sys;
  mathenv *menv;
  cottont *pool;
  int32_t numthreads;     // loops run in parallel only above 1
  int32_t parstatus;      // first failure of a parallel dense kernel (compare-and-swap from 0)

  int32_t numcon, numvar;
  int32_t numcone;        // quadratic, rotated, exponential and power cones
  int32_t numsdpblock;
  int32_t numloli, numrali;
  int32_t numloco, numupco, numraco;
  int32_t numfxli;
  int64_t sdpvarlen;      // packed length of the semidefinite part

  int32_t conecounts[5];  // [1] quadratic, [2] rotated, [3] exponential, [4] power
  int32_t conesplit[3];   // [1] quadratic, [2] rotated cones of the first group
  // qscalehist[g][t][d]: cones of group g (0 first, 1 second), type t (0
  // quadratic, 1 rotated) and dimension d (0..4; 4 counts the rest).
  int32_t qscalehist[2][2][5];
  uint32_t *conestart;    // numcone + 1
  // Bound descriptors, two per cone (2k head segment, 2k+1 tail segment).
  int32_t *conenlo, *conenup, *conenra;
  int32_t *conebndstart;  // first bound entry of each cone
  int32_t *conefixflags;  // two per cone
  int32_t *conefxstart;
  int32_t *conefxposstart, *conefxpos;
  double *conepowparam;   // parameter a per cone (read for power cones)

  uint32_t *sdpdim;       // order of each block
  int64_t *sdpvecstart;   // numsdpblock + 1: per-order vectors (sum of n)
  int64_t *sdppackstart;  // numsdpblock + 1: packed storage (sum of n(n+1)/2)
  int64_t *sdpfullstart;  // numsdpblock + 1: full storage (sum of n^2)
  // Eigensolver workspace of each block (intpntco_sdpstarts), laid out at
  // sdpeigstart. Null until the main loop points it into the iteration's
  // scratch, which is idle whenever a decomposition runs.
  int64_t *sdpeigstart;   // numsdpblock + 1
  double *sdpeigwork;
  // The step length's Lanczos workspace of every block, one area per block
  // and side (the primal areas at sdplanczosstart, the dual ones after them),
  // sized once per run by the main loop: an estimate then never takes a
  // buffer on whichever thread runs it. Null: each estimate takes its own.
  int64_t *sdplanczosstart;  // numsdpblock + 1: one side's areas
  double *sdplanczoswork;

  double *c, *b;          // objective (numvar), right-hand side (numcon)
  double *bz;             // bound values of the bound entries
  double *bfx;            // values of the fixed variables
  int32_t *fxidx;         // their positions
  double cfix;
  spmat *acol, *arow;     // A by columns and by rows
  kosm *sdpa, *sdpc;      // semidefinite constraint and objective blocks
  ipfac *factor;

  double *xpoint, *xbar;  // primal point, packed semidefinite part
  double *bndslack, *bnddual, *bndslackdual;  // per bound entry
  double *ydual, *fxdual;
  double *sconepoint;     // dual slacks from position ks on
  double *sbar;           // packed dual semidefinite part
  double tkweight, kappa; // tau and kappa
  int32_t termprosta, termsolsta;

  intpntco_hookfn hook;
  void *hookhandle;
  int32_t stopcode;
  intpnt_param *param;
  intpnt_stats *stats;

  // Affine step and correctors: the status keys of the accepted iterate,
  // one per bound entry and one per cone (NULL: not kept).
  int32_t *skx, *skc;

  // Entry: the structure of the cones' low-rank scaling handed to the
  // factor object (null without cones).
  struct intpnt_lowrank *lowrank;

  // Whether the Newton solves' sparse sums pay off against the congruences,
  // by [2 (with A'y) + (with C)]: 0 not known yet, 1 they do, 2 they do not.
  // The answer depends on the constraint and objective patterns alone, so a
  // run lists them once instead of in every solve.
  uint8_t gsumsmemo[4];
  // Per semidefinite block of the first eight: whether its constraint
  // block with all the places (the first of them) has one value off the
  // diagonal (0 not known yet, 1 it has, 2 it has not), for the products on
  // the data's pattern; the data stay as they are through a run.
  uint8_t onevaluememo[8];
};

// Measures and scaling data of the current iterate.
struct intpntco_scaling {
  double cx, by, cgap;
  double pfeas, dfeas, dfeassc, zfeas, zfeassc, gfeas, gfeassc;
  double pfeasinf, dfeasinf, gapresnorm, mu;
  // The residuals' share of the duality gap, |y'rp| + |z'rz| + |w'rf| +
  // |x'rd| + |xsl'rzd|: how far the gap may be from the objectives' error
  // while the point is not feasible.
  double gapres;
  double invnrmb, invnrmc, invnrmz;  // 1/(1 + |b|), 1/(1 + |c|), the bound part's
  double pnrm, dnrm;                 // sizes of the primal and dual points
  double pobj, dobj, itermeasure;
  int32_t iter;

  double *ax;             // numcon
  double *aty;            // numvar
  double *atybar;         // packed

  double *conelambda;     // scaled point of the cones (from ks on)
  double *sdplambda;      // per-order
  double *bndlambda;      // per bound entry
  double tklambda;
  double *conelambdadet;  // per quadratic or rotated cone: lambda0^2 - |tail|^2

  double tauscale;
  double *zscale;         // per bound entry
  double *qconefactor;    // per cone
  double *qconepoint;     // per member (from the first cone member)
  double *cone3dm, *cone3dmi;                      // nine per 3-d cone
  double *cone3dredfactor, *cone3dredinvfactor;    // nine per 3-d cone
  double *sdpscalemat;    // full storage per block (W^-1)
  // Scaling of the reduced system (the factor object's normal equations):
  // a diagonal by variable position (numvar; the linear variables and the
  // second-group cones), with xdiagfact the diagonal actually factored when
  // usexdiagfact is set; for each second-group cone two rank-one terms with
  // vectors laid out per member like qconepoint and coefficients two per
  // cone (fixcoef for the forward form, fixinvcoef for its inverse); the
  // three-dimensional cones' 3 x 3 factors by rows and their inverses.
  double *xdiag, *xdiagfact;
  uint8_t usexdiagfact;
  double *fixvec1, *fixvec2;
  double *fixcoef, *fixinvcoef;
  double *cscaled, *sdpcscaled;  // scaled objective: numvar, packed
  // R'(barA'y - tau C)R of the current point in its scaling (packed) with
  // the tau it was formed with, kept by the scaled residual norms for the
  // affine right-hand side; valid while sdpdualok is set (null: not kept).
  double *sdpdualsc;
  double sdpdualtau;
  uint8_t sdpdualok;
  // The reduced solve of the tau column, shared by the directions of an
  // iteration: x (numvar), packed, bound entries, fixed variables, y.
  double *taucol[5];
  // Set when taucol[1] holds only the tau column's packed right-hand side:
  // its R'(barA' taucol[4])R term is left to the Newton solves, which form
  // it once for their whole direction (see intpntco_solvereduced).
  uint8_t taucolbar;

  // Work vectors of the final solution.
  double *finals;         // numvar
  double *finalsbar1, *finalsbar2;  // sdpvarlen
  double *finalA, *finalB, *finallambda;  // full storage and per-order

  // Normal-equation scaling and its factorization: the diagonal handed to
  // the factor object (numvar; its square root is xdiag), the weighted
  // columns (lrv, one weight each in lrw) and the two-sided terms (lrv2,
  // with lrw2 holding the one weighted entry of the other side), the packed
  // semidefinite scalings (barw), and the regularization handed to the
  // factor object before each factorization.
  double *hdiag;
  spm32 *lrv;
  double *lrw;
  spm32 *lrv2, *lrw2;
  double *barw;
  // Set: barw lies in the iteration's scratch and is formed from W^-1 right
  // before each factorization; the block updates and an accepted candidate
  // leave it alone.
  uint8_t barwformed;
  // Set while barw holds W^-1 W^-T of the scaling in force (R R', R =
  // sdpscalemat): from its forming before a factorization to the end of
  // that pass's direction (formed again for a restarted one). The Newton
  // solves then form the constraint rows of their packed parts from it. 2
  // once the pass's tau column solve has left its constraint rows
  // A(G C G)/tauscale (numcon doubles) after it, in barw's room of
  // sdpvarlen + numcon doubles.
  uint8_t barwkept;
  double regrel, regabs, regaux;

  // Main loop set-up and start: the semidefinite scaling's forward form W
  // (full storage per block) beside sdpscalemat (W^-1; barw holds W^-1 W^-T
  // packed), three full-storage work areas of the starting point's block
  // update (the scratch's first half, W^-1 and W, or the scratch's second
  // half with dualsteps), a scratch area for the congruences (two
  // full-storage slices with alignment room; the final
  // projection's arrays are its halves),
  // the largest magnitude of the scaled objective and of A, and the
  // regularization selector (the values are regrel, regabs and regaux
  // above). pnrm and dnrm are the magnitudes of the ill-posedness test.
  double *sdpfwdmat;
  double *sdptmp[3];
  // Set: every step builds S from the dual rows (the loop's own iteration),
  // so nothing reads W: the start leaves it out, each block's first entry
  // infinite, and its third work area is the scratch's second half.
  uint8_t dualsteps;
  double *scratch;
  int64_t scratchsize;
  double nrmcs, maxacol;
  uint8_t regsel;

  // Step and update: the squared norm of each quadratic or rotated cone's
  // scaled point (beside conelambdadet) and the barrier degree.
  double *conelambdanrm;
  double nu;
  // Step diagnostics of the direction taken (printed with an accepted step),
  // and the centrality of the point (smallest block complementarity over mu).
  double dxds, xdssdx;
  double cmes;
};

// ks: the linear variables with bounds come first, the cone members after them.
inline int32_t intpntco_ks(const intpntco_work *w) { return w->numloli + w->numrali; }
// Bound entries: the length of bz and of every bound-entry vector.
inline int64_t intpntco_nbz(const intpntco_work *w) {
  return static_cast<int64_t>(w->numloli) + w->numloco + w->numupco + 2 * w->numrali +
         2 * w->numraco;
}
// ks, asserting the layout the cone-part vectors rely on: the cone members
// start right after the linear variables (conestart[0] = ks).
int32_t intpntco_conebase(const intpntco_work *work);
// Inner product of two packed semidefinite parts: diagonal entries once,
// the others twice. On one thread one running sum; on more, a block longer
// than a piece (below) sums by pieces, their sums added in order, so the
// bits are the same at every count above one.
double intpntco_packeddot(const intpntco_work *work, const double *a, const double *b);
// The same for one block of order n (its packed a and b).
double intpntco_packedblockdot(const intpntco_work *work, int64_t n, const double *a,
                               const double *b);
// a'b over n entries, by pieces as intpntco_packeddot sums a block (the
// same bits at every thread count above one); a long product (from about a
// thousand entries) and each piece in four interleaved sums, a short one as
// the plain running sum.
double intpntco_pardot(const intpntco_work *work, int64_t n, const double *a, const double *b);

// Long vector loops on the task's threads. [0, len) is cut into
// intpntco_numpieces(len) pieces of at least INTPNTCO_PIECELEN entries whose
// bounds depend on len alone, so a reduction that merges the pieces' values
// in their order has the same bits at every thread count. Without a pool, or
// below two pieces, the pieces run in order on the caller.
constexpr int64_t INTPNTCO_PIECELEN = 16384;
constexpr int32_t INTPNTCO_MAXPIECES = 64;
int32_t intpntco_numpieces(int64_t len);
typedef void (*intpntco_piecefn)(const void *f, int32_t piece, int64_t lo, int64_t hi);
void intpntco_runpieces(const intpntco_work *work, int64_t len, intpntco_piecefn call,
                        const void *f);
// f(piece, lo, hi) for every piece of [0, len).
template <class F>
void intpntco_bypieces(const intpntco_work *work, int64_t len, const F &f) {
  intpntco_runpieces(
      work, len,
      [](const void *g, int32_t p, int64_t lo, int64_t hi) {
        (*static_cast<const F *>(g))(p, lo, hi);
      },
      &f);
}
// body(lo, hi) for every piece of [0, len), where a piece's index is not
// needed (each entry written by one piece).
template <class B>
void intpntco_byranges(const intpntco_work *work, int64_t len, const B &body) {
  intpntco_bypieces(work, len, [&](int32_t, int64_t lo, int64_t hi) { body(lo, hi); });
}
// dst := src and x := 0 over [0, len) in pieces.
inline void intpntco_parcopy(const intpntco_work *work, int64_t len, const double *src,
                             double *dst) {
  intpntco_byranges(work, len,
                    [&](int64_t lo, int64_t hi) { std::copy(src + lo, src + hi, dst + lo); });
}
inline void intpntco_parzero(const intpntco_work *work, int64_t len, double *x) {
  intpntco_byranges(work, len, [&](int64_t lo, int64_t hi) { std::fill(x + lo, x + hi, 0.0); });
}
// Whether ok(j) holds for every j in [0, len).
template <class P>
bool intpntco_parall(const intpntco_work *work, int64_t len, const P &ok) {
  bool part[INTPNTCO_MAXPIECES];
  // By runs of 64 without a test inside a run, so that a cheap predicate
  // vectorises; a false one ends the piece at the end of its run.
  intpntco_bypieces(work, len, [&](int32_t p, int64_t lo, int64_t hi) {
    bool all = true;
    for (int64_t j = lo; all && j < hi; j += 64) {
      const int64_t e = hi - j < 64 ? hi : j + 64;
      for (int64_t i = j; i < e; ++i) all &= ok(i);
    }
    part[p] = all;
  });
  for (int32_t p = 0; len > 0 && p < intpntco_numpieces(len); ++p)
    if (!part[p]) return false;
  return true;
}
// f(j, i0, i1, q) for the pieces of the packed lower triangle (by columns) of
// a block of order n: rows i0 .. i1-1 of column j sit at packed places q ...
template <class F>
void intpntco_bypackedcols(const intpntco_work *work, int64_t n, const F &f) {
  auto col = [n](int64_t j) { return j * n - j * (j - 1) / 2; };
  intpntco_byranges(work, n * (n + 1) / 2, [&](int64_t lo, int64_t hi) {
    int64_t a = 0, b = n;  // the column holding lo: col(a) <= lo < col(b)
    while (b - a > 1) {
      const int64_t c = (a + b) / 2;
      (col(c) <= lo ? a : b) = c;
    }
    for (int64_t j = a, q = lo; q < hi; ++j) {
      const int64_t i0 = j + (q - col(j)), i1 = std::min(n, i0 + (hi - q));
      f(j, i0, i1, q);
      q += i1 - i0;
    }
  });
}
// Largest |x_i| over n entries, NaN when one is NaN (as a plain loop that
// stops at the first NaN).
double intpntco_parinfnorm(const intpntco_work *work, int64_t n, const double *x);
// fmax of acc and every |x_i|: NaN entries give way to numbers.
double intpntco_parabsfmax(const intpntco_work *work, int64_t n, const double *x, double acc);

// Timer helpers: nothing unless the timing level is above 0.
void intpntco_timerstart(const intpntco_work *work, double *start);
void intpntco_timerstop(intpntco_work *work, int32_t k, const double *now, const double *start);
// The stop of a timer inside a parallel body: several threads add to one slot.
void intpntco_partimerstop(intpntco_work *work, int32_t k, const double *start);

// ---- Quadratic and rotated quadratic cones ----
// z := W z (inverse 0) or W^-1 z of every quadratic and rotated cone; z and
// wbar start at the first cone member, eta is indexed by cone.
void intpntco_qconescale(intpntco_work *work, const double *eta, const double *wbar, double *z,
                         int32_t inverse);
// The kernels on cones first..last-1 with the dimension counts of their range.
void intpntco_qconefwdscale(sysenv *sys, const uint32_t *conestart, const double *eta,
                            const double *wbar, double *z, int32_t first, int32_t last,
                            const int32_t *counts);
void intpntco_qconeinvscale(sysenv *sys, const uint32_t *conestart, const double *eta,
                            const double *wbar, double *z, int32_t first, int32_t last,
                            const int32_t *counts);
void intpntco_rqconefwdscale(sysenv *sys, const uint32_t *conestart, const double *eta,
                             const double *wbar, double *z, int32_t first, int32_t last,
                             const int32_t *counts);
void intpntco_rqconeinvscale(sysenv *sys, const uint32_t *conestart, const double *eta,
                             const double *wbar, double *z, int32_t first, int32_t last,
                             const int32_t *counts);
// One quadratic cone of dimension n (wbar and z at its head).
void intpntco_qconescaleone(const double *wbar, double *z, int32_t n, int32_t inverse, double eta);
// y += a T z over all quadratic, rotated, exponential and power cone members,
// T turning the head pair of each rotated cone.
void intpntco_coneaxpy(const int32_t *conecounts, const uint32_t *conestart, const double *z,
                       double *y, double a);

// ---- Exponential and power cones ----
// Scratch of one scaling construction: shadow points, differences and the
// lower-triangular factor L (by rows) of the scaled barrier Hessian.
struct intpntco_3dscratch {
  double xs[3], ss[3], dx[3], ds[3], L[9];
};
// w with w + log w = z (the Wright omega function), for z >= 1.
double intpntco_wrightomega(double z);
// M (M M' x = s) and MI = M^-1 by rows; 0, or 12 with M and MI unwritten.
// value receives a diagnostic number.
int32_t intpntco_expscaling(const double *x, const double *s, double *M, double *MI,
                            intpntco_3dscratch *scr, double *value);
int32_t intpntco_powscaling(const double *x, const double *s, double *M, double *MI,
                            intpntco_3dscratch *scr, double a, double *value);
// Primal shadow point xs = -F*'(s r) into scr->xs. The power form returns 12
// (xs unwritten) when its Newton iteration does not settle, else 0.
void intpntco_expdualgrad(intpntco_3dscratch *scr, double s0, double s1, double s2, double r);
int32_t intpntco_powdualgrad(intpntco_3dscratch *scr, double a, double s0, double s1, double s2,
                             double r);
// Applies the next nine-double matrix of factors to each exponential and
// power cone of v (rowwise != 0: G v, else G' v); v starts at the first cone member.
void intpntco_3dconescale(intpntco_work *work, const double *factors, double *v, int32_t rowwise);
void intpntco_apply3dfactor(const double *G, double *v, int32_t rowwise);

// ---- Semidefinite blocks ----
// Fills the four start arrays (numsdpblock + 1 entries each) from the orders.
void intpntco_sdpstarts(int32_t numsdpblock, const uint32_t *sdpdim, int64_t *vecstart,
                        int64_t *packstart, int64_t *fullstart, int64_t *eigstart);
// The largest block order (0 without semidefinite blocks).
uint32_t intpntco_maxsdpdim(const intpntco_work *w);
// Doubles of eigensolver workspace for a block of order n.
int64_t intpntco_eigworksize(int32_t n);
// The eigensolver workspace a block decomposition may use while the slices
// below *slicepos are held: sdpeigwork when it lies clear of them, else a
// slice of sdpeigstart[numsdpblock] doubles taken at *slicepos.
double *intpntco_freeeigwork(intpntco_work *work, int64_t *slicepos, double *slicebuf);
// Symmetric eigen-decomposition of block k (order n) of the lower triangle of
// A into vectors V and ascending values w, with the block's own workspace;
// failures go to the status word.
void intpntco_sdpeig(intpntco_work *work, int32_t k, int32_t n, const double *A, double *V,
                     double *w, int32_t *status);

// y := R X R' (transpose 0) or R' X R per block; x and y may coincide. Two
// slices of sdpfullstart[numsdpblock] doubles come from slicebuf, or one
// when the caller lends an idle area of that length as the first (square).
void intpntco_sdpscale(intpntco_work *work, const double *R, const double *x, double *y,
                       int32_t transpose, int64_t *slicepos, double *slicebuf,
                       double *square = nullptr);
// y := R X R' per block, exact only on the packed positions that the rows
// of a (and of c) read, 0 elsewhere: enough for the products a'y and c'y.
// Blocks whose data are not sparse, and small ones, get the full product.
// A block of order 32 or more whose data are sparse but for one constraint
// with one value on all its off-diagonal places (an all-ones row) leaves
// that constraint's places but the diagonal out; one place that only it
// reads then holds the rest of its product. With cexact null, c's
// positions are always exact; otherwise a block may leave them out when
// only a's are sparse, and cexact[k] (numsdpblock entries) tells whether
// block k holds them. c may be null. Two slices of sdpfullstart[numsdpblock]
// doubles, one of 4 numsdpblock and one of at most 8 sdpvecstart
// [numsdpblock] (the pattern lists) come from slicebuf; x and y may coincide.
void intpntco_sdpscaleon(intpntco_work *work, const double *R, const double *x, double *y,
                         const kosm *a, const kosm *c, uint8_t *cexact, int64_t *slicepos,
                         double *slicebuf);
// y := R' (X + calpha cy[0] C) R per block, C the objective's blocks. A
// block whose X is sparse enough for the sparse path and X + tC is not
// takes the C part from cscaled = R'C R instead (cscaled may be null: never).
// Two slices of sdpvarlen and numsdpblock doubles, then those of
// intpntco_sdpscale, come from slicebuf; x and y may coincide.
void intpntco_sdpscaleplusc(intpntco_work *work, const double *R, const double *x,
                            const double *cy, double calpha, const double *cscaled, double *y,
                            int64_t *slicepos, double *slicebuf);
// One block in full storage (lower triangle of X read; X is overwritten,
// lower triangle of Y written).
void intpntco_sdpcongruence(intpntco_work *work, const double *R, double *X, double *Y, int32_t n,
                            int32_t transpose, int32_t *status);
struct intpntco_scalerec {
  intpntco_work *work;
  const double *R;
  double *X, *Y;
  int32_t transpose;
  int32_t *status;
  // Set: the packed blocks, which each body takes into X itself (else X
  // holds them in full storage, order-3 blocks as six entries).
  const double *xp = nullptr;
};
void intpntco_parbody_scale(int32_t k, void *rec);
// Every packed block of x := its projection onto the semidefinite cone. A, B
// full-storage areas, lambda per-order. 0, 1 (out of space) or 23.
int32_t intpntco_sdpproject(intpntco_work *work, double *x, double *A, double *B, double *lambda);
struct intpntco_projrec {
  intpntco_work *work;
  double *x, *A, *B, *lambda;
  int32_t *status;
};
void intpntco_parbody_scale2(int32_t k, void *rec);

// Update of one block's X, S, W, W^-1, lambda and W^-1 W^-T (fromxs: from
// Xp and Sp; otherwise by the step alpha along dXs and dSs). Wf and Winvf
// may be T3 and T2: the update writes them only once it is done with those.
struct intpntco_blockrec {
  intpntco_work *work;
  mathenv *menv;
  double alpha;
  const double *dXs, *dSs;
  double *lambda;
  double *Xp, *Sp;
  double *Wf, *Winvf;
  double *WWp;           // may be T1 (see intpntco_sdppackinplace)
  double *T1, *T2, *T3;  // full storage each
  int32_t fromxs;
  int32_t *status;
  // Step mode with the new S already in Sp (formed from the dual rows by
  // the caller) instead of W' (lambda + alpha dSs) W.
  int32_t dualgiven = 0;
  // 0: the whole update. 1: up to the product of the factors (L_S' L_X in
  // T2, L_X in T1), with the sum of its squared singular values (its
  // squared Frobenius norm) in the first entry of the block's T3; lambda,
  // W, W^-1 and W^-1 W^-T stay. 2: the rest, after a stage 1 on the same
  // record. 3: W^-1 W^-T alone, from the W^-1 in Winvf. A null WWp skips
  // W^-1 W^-T in every stage.
  int32_t stage = 0;
};
void intpntco_parbody_block(int32_t k, void *rec);
// Every block's lower triangle of its full square in T (block offsets as
// sdpfullstart) packed in place (offsets as sdppackstart), block by block:
// what the block update leaves when its packed W^-1 W^-T output is T1.
void intpntco_sdppackinplace(const intpntco_work *work, double *T);
// The sum over the blocks of the squared Frobenius norms that a stage 1 of
// the block update left: what lambda' lambda becomes, up to rounding.
double intpntco_sdpstagedgap(const intpntco_work *work, const intpntco_blockrec *rec);
// Every block's W^-1 W^-T from its W^-1 (full storage, offsets as
// sdpfullstart), packed into T, which holds room for all full squares: the
// same products as the block update's. Returns the parallel status (0 ok).
int32_t intpntco_sdpformww(intpntco_work *work, double *winv, double *T);

// A lower bound on the largest magnitude among the packed entries of the
// blocks' congruences R' V R (R by blocks in full storage, V packed), from
// one entry: the place where the hint (packed, plus lambda on the
// diagonals) is largest. The entry's rounding, and that of the full
// product it stands for, is covered by a bound on both. 0 when any input
// is not finite or the product could overflow: no bound then. With sums
// (twice the largest block order of doubles) the entry's sums go by columns
// on the task's threads, the same bits.
double intpntco_sdpentrybound(const intpntco_work *w, const double *R, const double *V,
                              const double *hint, const double *lambda, double *sums = nullptr);

// out := (X Y + Y X)/2 of one packed block of order n; three n x n slices
// from slicebuf. Returns 0, 1, or 23.
int32_t intpntco_sdpjordan(intpntco_work *work, const double *X, const double *Y, double *out,
                           int32_t n, int64_t *slicepos, double *slicebuf);
// Moves the eigenvalues of each packed block into [lo, hi] by a correction:
// the block becomes V diag(dist) V' with dist the signed distance to the interval.
struct intpntco_block2rec {
  intpntco_work *work;
  double *x;
  double *A, *V, *V2, *lambda;
  double lo, hi;
  int32_t *status;
};
void intpntco_parbody_block2(int32_t k, void *rec);

// ---- Bounds ----
// tovars != 0: x += a B z; tovars 0: z += a B' x.
void intpntco_mapvars(intpntco_work *work, double *z, double *x, int32_t tovars, double a);
// Clips the linear parts and the slacks at 0 and lifts the cone heads into the cones.
void intpntco_pushintocones(intpntco_work *work, double *x, double *xs);

// ---- Products with A, residuals ----
// y (numcon) := alpha y + beta A x.
void intpntco_amul(intpntco_work *work, double *y, const double *x, double alpha, double beta);
// y (numvar) := alpha y + beta A' x.
void intpntco_atmul(intpntco_work *work, double *y, const double *x, double alpha, double beta);
// Objectives, products, residual norms and cgap of the current iterate.
void intpntco_evalresiduals(intpntco_work *work, intpntco_scaling *scaling, int64_t *slicepos,
                            double *slicebuf);
// As intpntco_evalresiduals for a trial point, without the residuals in the
// scaling of the iterate (dfeassc, zfeassc, gfeassc and gapresnorm come back
// NaN): the termination test reads none of them.
void intpntco_trialresiduals(intpntco_work *work, intpntco_scaling *scaling, int64_t *slicepos,
                             double *slicebuf);
// The primal residual norm (pfeas of intpntco_residualnorms, the same
// bits) of the point (x, bndslack, tau) whose constraint products are ax.
double intpntco_primalresidual(intpntco_work *work, const double *ax, const double *x,
                               const double *bndslack, double tau, int64_t *slicepos,
                               double *slicebuf);
// Residual norms of the point (x, xbar, s, sbar, bndslack, y, z, zs, w,
// tau, kappa) with the products of scaling; writes the norms into scaling.
// square (may be null): an idle area of sdpfullstart[numsdpblock] doubles
// for the congruence of the dual residual (see intpntco_sdpscale).
void intpntco_residualnorms(intpntco_work *work, intpntco_scaling *scaling, const double *x,
                            const double *xbar, const double *s, const double *sbar, const double *bndslack,
                            const double *y, const double *z, const double *zs, const double *w,
                            double tau, double kappa, double cx, double by, int64_t *slicepos,
                            double *slicebuf, double *square = nullptr);
// lambda' (d1 + d2) for the scaled primal and dual directions.
double intpntco_gapdir(const intpntco_work *work, const intpntco_scaling *scaling,
                       const double *dxp, const double *dXp, const double *dsc, const double *dSd,
                       double dtau, double dkappa, const double *dzp, const double *dzd);

// ---- Termination ----
void intpntco_termstatus(const intpnt_param *param, int32_t *prosta, int32_t *solsta, double pnrm,
                         double dnrm, double invnrmb, double invnrmc, double invnrmz, double cx,
                         double by, double pfeas, double dfeas, double zfeas, double pfeasinf,
                         double dfeasinf, double gapres, double tau, double near);
void intpntco_testterm(intpntco_work *work, const intpntco_scaling *scaling, double near);

#endif  // KOVRA_HOMO_INTPNTCO_H
