// The iteration loop of the classic primal simplex.
//
// Points the design leaves open, settled here:
// - The LU's absolute pivot tolerance is set to pivtol before every column
//   replacement, not only when timing.
// - Weights: the auxiliary vector tau is solved with the factor before the
//   column replacement. With that factor the projected update of the
//   reference framework adds abar^2 gamma (Forrest and Goldfarb), so the
//   gamma term is +gamma. Methods 3, 4, 7 and 8 run the same update in a
//   framework of their own: their weights start at 1 (at entry, after a
//   method that keeps no weights, at their periodic reset), and the
//   framework is the basis of that moment, so that the weights and the
//   update agree. The reset counter of the restricted methods jumps to its
//   limit at each rebuild of the set, whose newcomers carry no kept weight.
//   Without marks the update is the exact steepest-edge one, which needs
//   the exact weights 1 + |B^-1 a_j|^2 to start from; from weights of 1 it
//   drifts (d6cube: 74,840 iterations, 40,565 in a framework).
// - At an early stop the variables' bound duals come from their reduced
//   costs: slx = max(d, 0), sux = max(-d, 0).
// - An update rejected for a small pivot (LU code 13) leaves the basis as it
//   was: the entering variable is fixed for a while (or its weight made
//   prohibitive), and the factor is rebuilt. The special exchange through
//   basis position 1 for an entering constraint is not made; the generic
//   handling covers that case.
#include "simplex/psimplex.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "cpub/workcount.h"
#include "lu/lubslv.h"
#include "lu/ludat.h"
#include "lu/lufac.h"
#include "lu/lufslv.h"
#include "lu/luupd.h"
#include "misc/sort.h"
#include "simplex/psimplexcheck.h"
#include "simplex/psimplexgroup.h"
#include "simplex/psimplexpivot.h"
#include "simplex/psimplexprice.h"
#include "simplex/psimplexratio.h"
#include "simplex/psimplexrow.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexback.h"
#include "simplex/usimplexcand.h"
#include "simplex/usimplexdup.h"
#include "simplex/usimplexrep.h"
#include "simplex/usimplexval.h"
#include "simplex/usimplexvec.h"

static const char *const kSrc = "src/simplex/psimplex";

void psimplex_choosemethod(int32_t selection, bool hot, int32_t restrictsel, int32_t maxiter,
                           int32_t m, int32_t n, int32_t nfixed, int32_t longest,
                           int32_t dupmembers, int32_t *method, int32_t *mode,
                           int32_t *wideproblem) {
  const int32_t sel = selection, R = restrictsel;
  const double rho = ((n - nfixed) + 1.5 * m) / m;
  int32_t me, mo;
  if (sel == 0 && !hot) {
    if (longest < 3 && rho > 3)
      me = 1, mo = 1;
    else if (rho < 4)
      me = 5, mo = 10;
    else if (rho < 6)
      me = R > 49 ? 7 : 3, mo = 10;
    else if (rho < 8)
      me = R > 29 ? 7 : 3, mo = 10;
    else if (rho < 30)
      me = 1, mo = 10;
    else
      me = 1, mo = 1;
  } else if (sel == 0) {
    // Many interchangeable columns: the grouped ratio test takes long steps
    // and partial pricing suits the merged problem.
    if (dupmembers > 0.3 * n)
      me = 1, mo = 1;
    else if (rho >= 60)
      me = 1, mo = 1, *wideproblem = 2;
    else if (rho >= 10)
      me = 1, mo = 10;
    else if (R > 49 || maxiter > 1999)
      me = 7, mo = 10;
    else
      me = 3, mo = 3;
  } else if (sel == 1 || (sel >= 6 && sel <= 9)) {
    me = mo = sel;
  } else if (sel == 2) {
    me = mo = R > 50 ? 6 : 2;
  } else if (sel == 3) {
    me = mo = R >= 51 ? 7 : 3;
  } else if (sel == 4) {
    me = mo = R > 50 ? 8 : 4;
  } else if (sel == 5) {
    me = mo = R > 50 ? 9 : 5;
  } else {
    me = mo = R >= 30 ? 7 : 3;
  }
  if (me < 1 || me > 9) me = 1;
  if (rho > 50) *wideproblem = 2;
  *method = me, *mode = mo;
}

namespace {

constexpr double kWeightCap = 1e20;
constexpr int32_t kEventProgress = 42;
constexpr int32_t kEventFinal = 43;
// Rounds of putting the nonbasic values onto their bounds before an
// optimum is accepted as it stands.
constexpr int32_t kMaxSnaps = 20;
// The most items a round in the caller's units enters, the worst first.
constexpr int32_t kMaxForced = 64;
// The share of the optimality tolerance the final duals keep to in the
// caller's units. Ill-conditioned problems need far less than the tolerance:
// pilot87's values reach 2e4, and duals off by a tenth of it there still
// leave the objective 1e-6 off (a hundredth of it: 4e-8).
constexpr double kUnscaledShare = 1e-3;

// Whether a nonbasic item with status key sk and reduced cost d improves the
// phase's objective beyond tol when it moves off its bound.
inline bool attractive(int32_t sk, double d, double tol) {
  switch (sk) {
    case SIMPLEX_SK_SB: return std::fabs(d) > tol;
    case SIMPLEX_SK_UP: return d > tol;
    case SIMPLEX_SK_LO: return d < -tol;
    default: return false;
  }
}

// Item k's entry in a pricing pool (marks, list, keys, count): listed with
// its key (d^2 over its weight *w when keyw, else |d|) when ok, else its key
// zeroed if it is listed.
inline void poolwrite(int32_t *mark, int32_t *list, double *score, int32_t *count, int32_t k,
                      bool ok, double d, bool keyw, const double *w) {
  if (ok) {
    if (!mark[k]) mark[k] = 1, list[(*count)++] = k;
    score[k] = keyw ? d * d / *w : std::fabs(d);
  } else if (mark[k]) {
    score[k] = 0.0;
  }
}

// v[idx[t]] = 0 for the count listed places, two a step.
template <typename T>
inline void zeroat(int32_t count, const int32_t *idx, T *v) {
  int32_t t = count & 1;
  if (t) v[idx[0]] = T(0);
  for (; t < count; t += 2) v[idx[t]] = T(0), v[idx[t + 1]] = T(0);
}

// A carving cursor over one buffer.
template <typename T>
struct Carver {
  T *base;
  int64_t size, used = 0;
  T *take(int64_t k) {
    T *p = base + used;
    used += k;
    return p;
  }
};

struct Loop {
  // Arguments.
  sysenv *sys;
  const simplex_param *param;
  simplex_info *info;
  int32_t m, n, N, kind;
  const double *rowscale, *colscale;
  double objscale, objconst;
  const double *cc, *cx;
  const spmat *A;
  spmat *At;
  const int32_t *bkc;
  double *blc, *buc;
  int32_t *bkx;
  double *blx, *bux;
  int32_t *prosta, *solsta, *skc, *skx;
  double *xc, *xx, *y, *farkas, *slc, *suc, *slx, *sux;
  int32_t *basis;
  double *xb;
  double *rowweights, *colweights;
  lu *o;
  void *cbhandle;
  simplex_progressfn callback;

  // Tolerances.
  double ptol, dtol, dtol1, pivtol, rtol;
  int32_t method, mode, phaseonemethod, selection;
  bool weightskept = false;  // the weights were updated by the last pass's method

  // Carved arrays.
  double *eblc, *ebuc, *eblx, *ebux;  // entry bounds
  usimplex_candlist pool;
  int32_t *poollist, *poolmark;
  double *poolscore;
  int32_t setsize = 0, *setlist, *setflags, *setstamp;
  int32_t extracount = 0, *extralist, *extramarks;
  int64_t rowcopynnz = 0;
  double *y1, *djx1, *djx;
  double *c1;        // phase-1 cost by position
  double *costs;     // cc and cx end to end
  double *keyfactor;  // pricing's factor on the pool keys: 100 for a free column, else 1
  psimplex_setrows setrows;  // the restricted set row by row (ptr null: not kept)
  // Infeasible positions; infmark[p] is p's place in inflist plus one, 0
  // when p is feasible.
  int32_t *inflist, *infmark, numpbi = 0;
  double sumpbi = 0.0;
  // Groups of interchangeable columns for the grouped ratio test (phase 2).
  const usimplex_dupvec *dup = nullptr;
  psimplex_groupwork gw{};
  int32_t gpassed = 0, longsteps = 0;
  double gcorr = 0.0;
  int32_t target = -1;  // phase-1 target position (one-target method)
  // Entering column: positions.
  int32_t alphacount = 0, *alphaidx, *alphamark;
  double *alphaval;
  int32_t spikecount = 0, *spikeidx;
  double *spikeval;
  // btran results (row space) and right-hand sides (column space).
  int32_t rhocount = 0, *rhoidx;
  double *rhoval;
  int32_t taucount = 0, *tauidx;
  double *tauval, *rhs;
  int32_t *rhsidx;
  int32_t *mark;  // zero marker of the solves
  // Pivot row over the structurals.
  int32_t rowcount = 0, *rowidx, *rowmarks;
  double *rowvals;
  int32_t *refmark;  // reference framework: 1 for an index basic at the reset
  int32_t *fixlist, fixcount = 0, fixrounds = 0;
  // Solve and update workspaces.
  // (solveiw2 and solvedw2 are tau's work arrays and rhorhs rho's right-hand
  // side when the two solves run together.)
  int32_t *solveiw, *solveiw2, *topo, *updiw, *updmark;
  double *solvedw, *solvedw2, *rhorhs, *upddw;
  int64_t solveiwlen, updiwlen, updmarklen, upddwlen;
  int32_t *ratioiw;
  double *ratiodw;
  int32_t *forced, forcedcount = 0;  // entering items owed to the caller's units
  double *forcedviol;
  int32_t *faciw;
  double *facdw, *xbwork;
  int64_t faciwlen, facdwlen;
  int32_t *repleave;
  int32_t *ownint = nullptr;  // own blocks when the caller's buffers are short
  double *owndbl = nullptr;

  // Loop state.
  double pobj = 0.0;
  bool refreshnow = true, checknow = false, refreshexpected = false;
  bool rowcopyrebuild = true, resetscheduled = false;
  bool phase2seen = false, checkpending = false;
  int32_t lastfactor = 0, lastrefresh = -1, lastbasischange = -1, lastverify = -1000;
  int32_t restarts = 0, resets = 0, lastrepair = -1000, artificials = 0, snaps = 0;
  // A hot start on a problem nothing has iterated on yet: while its basis
  // stands unchanged, the final check alone judges it.
  bool callerbasis = false;
  int32_t entryiter = 0;
  int32_t lastreject = -1, rejectrun = 0, last13iter = -1000, last13index = -1;
  int32_t fixedbasic = 0, lastprogress = 0;
  int32_t lastresetsched = -1000, weightresetcount = 0, refinterval = 10000;
  int32_t rebuildseen = -1;  // the restricted set's last rebuild the weights follow
  int32_t refupdates = 0, sbpos = 0, lastreport = -1, pivmode2count = 0;
  int64_t refauxnnz = 0;
  bool trackerstarted = false;
  simplex_progress tracker{};
  int32_t forcelu = 0;  // LU code to handle at the end of the pass
  int32_t R = 500;
  // Periodic perturbation: level (0 off), check interval, the degenerate
  // count at the last check and the last decision (0 none, 1 M, 2 N, 3 O).
  int32_t plevel = 0, pinterval = 500, pdegen = 0, pdecision = 0, pchecked = -1;
  int32_t switches = 0, lastswitch = 0;  // automatic method switching (mode 10)

  int32_t &iter() { return info->kindcount[kind].iter; }
  int32_t &setbacks() { return info->kindcount[kind].setbacks; }
  bool phase2() const { return *solsta == SIMPLEX_SOL_PFEAS; }
  int32_t bk(int32_t k) const { return k < m ? bkc[k] : bkx[k - m]; }
  double lo(int32_t k) const { return k < m ? blc[k] : blx[k - m]; }
  double up(int32_t k) const { return k < m ? buc[k] : bux[k - m]; }
  double &val(int32_t k) { return k < m ? xc[k] : xx[k - m]; }
  int32_t &sk(int32_t k) { return k < m ? skc[k] : skx[k - m]; }
  double cost(int32_t k) const { return k < m ? cc[k] : cx[k - m]; }
  double &weight(int32_t k) { return k < m ? rowweights[k] : colweights[k - m]; }
  bool weighted() const { return method != 1 && method != 2 && method != 6; }
  bool restricted() const { return method >= 6; }
  int32_t collen(int32_t j) const { return static_cast<int32_t>(A->ptre[j] - A->ptrb[j]); }
  double coldot(int32_t j, const double *v) const { return psimplex_coldot(A, j, v); }
  double colmax(int32_t j) const {
    double e = 0.0;
    for (int64_t k = A->ptrb[j]; k < A->ptre[j]; ++k) e = std::max(e, std::fabs(A->val[k]));
    return e;
  }
  // Reduced cost from the duals of the phase.
  double dfresh(int32_t k) const {
    if (k < m) return phase2() ? cc[k] + y[k] : y1[k];
    return phase2() ? cx[k - m] - coldot(k - m, y) : -coldot(k - m, y1);
  }
  double dmaint(int32_t k) const {
    if (k < m) return phase2() ? cc[k] + y[k] : y1[k];
    return phase2() ? djx[k - m] : djx1[k - m];
  }
  double pricetol() const { return phase2() ? dtol : dtol1; }
  // Follows a change of item k's bound key.
  void setkeyfactor(int32_t k) {
    keyfactor[k] = k >= m && bkx[k - m] == SIMPLEX_BK_FR ? 100.0 : 1.0;
  }

  // Violation of a basic value beyond margin: cost -1 below, +1 above.
  double violation(int32_t p, double margin, double *cp) const {
    const int32_t k = basis[p];
    const double v = xb[p];
    if (simplex_haslower(bk(k)) && lo(k) - v > margin) {
      *cp = -1.0;
      return lo(k) - v;
    }
    if (simplex_hasupper(bk(k)) && v - up(k) > margin) {
      *cp = 1.0;
      return v - up(k);
    }
    *cp = 0.0;
    return 0.0;
  }

  bool carve(int64_t iwsize1, int32_t *iws1, int64_t iwsize2, int32_t *iws2, int64_t dwsize1,
             double *dws1, int64_t dwsize2, double *dws2);
  bool allocsetrows();
  void choosemethod(bool hot);
  void initperturb();
  void periodicperturb();
  void autoswitch();
  void resetrestricted();
  void boundreset();
  void refresh();
  void btran(int32_t count, double *cin, int32_t *cidx, int32_t *outcount, double *out,
             int32_t *outidx);
  void clearvec(int32_t *count, int32_t *idx, double *v) {
    zeroat(*count, idx, v);
    *count = 0;
  }
  void computecolumn(int32_t q);
  void rebuildrowcopy();
  void formrow(int32_t count, const double *rho, const int32_t *idx);
  void offer(int32_t k);
  // The pool's entry for item k: listed with its key (d^2 over its weight
  // *w, or |d|) when ok, else its key zeroed if it is listed.
  void poolput(int32_t k, bool ok, double d, bool keyw, const double *w) {
    poolwrite(pool.mark, pool.list, pool.score, &pool.count, k, ok, d, keyw, w);
  }
  // offer(m + j) with the phase's reduced costs dj, tolerance and method
  // flags taken once by the caller.
  void offercol(int32_t j, const double *dj, double tol, bool keyw, bool restr) {
    const double d = dj[j];
    poolput(m + j, attractive(skx[j], d, tol) && !(restr && !setflags[j]), d, keyw,
            colweights + j);
  }
  // offer(i) for row item i, with the phase's tolerance, the phase and the
  // method's key taken once by the caller.
  void offerrow(int32_t i, double tol, bool keyw, bool ph2) {
    const double d = ph2 ? cc[i] + y[i] : y1[i];
    poolput(i, attractive(skc[i], d, tol), d, keyw, rowweights + i);
  }
  // The pivot row's sweep of the repricing after a basis change (see
  // pass()). W: the weights are kept (then also the pool's keys are
  // weighted), R: a restricted method. Leaving column lj ends with reduced
  // cost dl and weight wl. The row is its last use: the sweep clears it.
  template <bool W, bool R>
  void repricecols(double *dj, double theta, double dl, int32_t lj, double wl, double e,
                   double ef, double gamma, double alphar, double tol);
  // The same for the rows of rho (P: phase two), leaving item l.
  template <bool W, bool P>
  void repricerows(int32_t l, double wl, double e, double ef, double gamma, double alphar,
                   double tol);
  void penalize(int32_t k, double f) {
    if (method != 1) weight(k) = std::min(weight(k) * f, kWeightCap);
  }
  bool snapnonbasic();
  double dualunit(int32_t k) const;
  double unscaledviolation(int32_t k) const;
  int32_t collectunscaled();
  int32_t popforced(double *d, int32_t *dir);
  double rayblocker(int32_t q, double v) const;
  void fixvar(int32_t j);
  void release();
  void refactor(int32_t code);
  void computexbnow(double tol);
  void weightreset(bool random);
  void report(int32_t event);
  void endrun(bool infeasible);
  void epilogue();
  void run();
  bool pass();
};

bool Loop::carve(int64_t iwsize1, int32_t *iws1, int64_t iwsize2, int32_t *iws2,
                 int64_t dwsize1, double *dws1, int64_t dwsize2, double *dws2) {
  const uint64_t um = static_cast<uint64_t>(m), un = static_cast<uint64_t>(n);
  sysenv_checkspace(sys, kSrc, __LINE__, 14 * um + 15 * un, static_cast<uint64_t>(iwsize1));
  sysenv_checkspace(sys, kSrc, __LINE__, 6 * um + 4 * un, static_cast<uint64_t>(dwsize1));
  sysenv_checkspace(sys, kSrc, __LINE__, 5 * um + 6 * un, static_cast<uint64_t>(iwsize2));
  sysenv_checkspace(sys, kSrc, __LINE__, 11 * um + 2 * un, static_cast<uint64_t>(dwsize2));
  int64_t fi = 0, fd = 0, u1 = 0, u2 = 0, u3 = 0;
  lufac_worksize64(m, m, &fi, &fd);
  luupd_worksize64(m, m, &u1, &u2, &u3);
  updiwlen = u1, updmarklen = u2, upddwlen = u3;
  faciwlen = std::max<int64_t>(fi, 2 * static_cast<int64_t>(m));
  facdwlen = fd;
  solveiwlen = 2 * static_cast<int64_t>(m) + 1;
  // The arrays are laid out twice: a dry run sizes them, the second run
  // hands them out, over the caller's buffers (first, then second of each
  // type) or, when those are short, over one block of our own.
  int32_t *ibase[2] = {iws1, iws2};
  int64_t isz[2] = {iwsize1, iwsize2};
  double *dbase[2] = {dws1, dws2};
  int64_t dsz[2] = {dwsize1, dwsize2};
  for (int32_t round = 0; round < 2; ++round) {
    const bool dry = round == 0;
    int32_t ib = 0, db = 0;
    int64_t iu = 0, du = 0, itotal = 0, dtotal = 0;
    // clear: the block starts zero (marks, accumulators, vectors kept
    // clear between uses); lists read only up to their counts and scratch
    // written before it is read need not.
    auto itake = [&](int64_t k, bool clear = true) -> int32_t * {
      itotal += k;
      if (dry) return nullptr;
      if (iu + k > isz[ib] && ib == 0) ib = 1, iu = 0;
      int32_t *p = ibase[ib] + iu;
      iu += k;
      if (clear) std::memset(p, 0, static_cast<size_t>(k) * sizeof(int32_t));
      return p;
    };
    auto dtake = [&](int64_t k, bool clear = true) -> double * {
      dtotal += k;
      if (dry) return nullptr;
      if (du + k > dsz[db] && db == 0) db = 1, du = 0;
      double *p = dbase[db] + du;
      du += k;
      if (clear) std::fill(p, p + k, 0.0);
      return p;
    };
    const int64_t M = m, Nn = n, NN = M + Nn;
    poollist = itake(NN, false);
    poolmark = itake(NN);
    setlist = itake(Nn);
    setflags = itake(Nn);
    setstamp = itake(Nn);
    extralist = itake(Nn, false);
    extramarks = itake(Nn);
    alphaidx = itake(M, false);
    alphamark = itake(M);
    spikeidx = itake(M, false);
    rhoidx = itake(M, false);
    tauidx = itake(M, false);
    rhsidx = itake(M, false);
    rowidx = itake(Nn, false);
    rowmarks = itake(Nn);
    refmark = itake(NN);
    inflist = itake(M, false);
    infmark = itake(M);
    fixlist = itake(2 * Nn, false);
    ratioiw = itake(6 * M + 2, false);
    forced = itake(kMaxForced, false);
    solveiw = itake(solveiwlen);
    solveiw2 = itake(solveiwlen);
    topo = itake(M);
    updiw = itake(updiwlen);
    updmark = itake(updmarklen);
    faciw = itake(faciwlen);
    repleave = itake(M, false);
    mark = itake(M);

    poolscore = dtake(NN);
    costs = dtake(NN, false);
    keyfactor = dtake(NN, false);
    alphaval = dtake(M);
    spikeval = dtake(M);
    rhoval = dtake(M);
    tauval = dtake(M);
    rhs = dtake(M);
    y1 = dtake(M);
    djx1 = dtake(Nn);
    djx = dtake(Nn);
    rowvals = dtake(Nn);
    c1 = dtake(M);
    ratiodw = dtake(6 * M, false);
    forcedviol = dtake(kMaxForced, false);
    solvedw = dtake(M);
    solvedw2 = dtake(M);
    rhorhs = dtake(M);
    upddw = dtake(upddwlen);
    eblc = dtake(M, false);
    ebuc = dtake(M, false);
    eblx = dtake(Nn, false);
    ebux = dtake(Nn, false);
    facdw = dtake(facdwlen);
    xbwork = dtake(2 * M);
    if (dry) {
      // Worst case of the split: a block that does not fit the rest of the
      // first buffer wastes that rest; the largest block bounds the waste.
      const int64_t iwaste = std::max({NN, faciwlen, 6 * M + 2}),
                    dwaste = std::max({NN, 6 * M, facdwlen});
      if (itotal + iwaste > iwsize1 + iwsize2) {
        ownint = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(itotal));
        if (!ownint) return false;
        ibase[0] = ownint, isz[0] = itotal, isz[1] = 0;
      }
      if (dtotal + dwaste > dwsize1 + dwsize2) {
        owndbl = sysenv_allocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(dtotal));
        if (!owndbl) return false;
        dbase[0] = owndbl, dsz[0] = dtotal, dsz[1] = 0;
      }
    }
  }
  return true;
}

// Out of line: inlined, it made the entry too large for its own callees
// to be inlined.
__attribute__((noinline)) bool Loop::allocsetrows() {
  const int64_t nnz = spmat_getnnz(A);
  setrows.ptr = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, static_cast<size_t>(m) + 1);
  setrows.sub = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(nnz) + 1);
  setrows.val = sysenv_allocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(nnz) + 1);
  setrows.order = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(m));
  return setrows.ptr && setrows.sub && setrows.val && setrows.order;
}

void Loop::choosemethod(bool hot) {
  const int32_t sel = param->selection[kind];
  selection = sel;
  int32_t nfixed = 0, longest = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (bkx[j] == SIMPLEX_BK_FX)
      ++nfixed;
    else
      longest = std::max(longest, collen(j));
  }
  if (info->resp != 0) {
    method = mode = sel;
    if (((n - nfixed) + 1.5 * m) / m > 50) info->wideproblem = 2;
  } else {
    psimplex_choosemethod(sel, hot, param->primalrestrictsel, param->maxiter[kind], m, n, nfixed,
                          longest, dup ? dup->total : 0, &method, &mode, &info->wideproblem);
  }
  if (method < 1 || method > 9) method = 1;
  const int32_t sif = param->selectifmethod[kind];
  phaseonemethod = sif == 0 ? 1 : sif;
}

// Initial perturbation, judged from the spread of the bound values (in the
// caller's units): bounds that share a value with their neighbour in sorted
// order move outward by a random fraction of a step sized from the costs,
// the bound values and the share of fixed rows; bounds at exactly zero move
// by a random fraction of 0.01 tols. Mostly distinct bounds, most of them
// nonzero, get no perturbation.
void Loop::initperturb() {
  const double tols = param->tols[kind];
  auto plain = [&](int32_t k) { return std::fabs(cost(k)); };
  auto small = [&](int32_t k) {
    const double c = cost(k);
    double sc = c;
    if (k < m && rowscale) sc = c * rowscale[k] * objscale;
    if (k >= m && colscale) sc = c / (colscale[k - m] * objscale);
    return std::fabs(c) < 100.0 || std::fabs(sc) < 100.0;
  };
  const int64_t slots = 2 * (static_cast<int64_t>(m) + n);
  auto *slot = static_cast<int32_t *>(
      sysenv_alloc(sys, kSrc, __LINE__, static_cast<size_t>(slots + 1), sizeof(int32_t)));
  auto *stack = static_cast<int32_t *>(
      sysenv_alloc(sys, kSrc, __LINE__, static_cast<size_t>(slots + 1), sizeof(int32_t)));
  auto *mag = static_cast<double *>(
      sysenv_alloc(sys, kSrc, __LINE__, static_cast<size_t>(slots + 1), sizeof(double)));
  if (!slot || !stack || !mag) {
    info->resp = SIMPLEX_NOMEM;
    if (slot) sysenv_free(sys, kSrc, __LINE__, slot);
    if (stack) sysenv_free(sys, kSrc, __LINE__, stack);
    if (mag) sysenv_free(sys, kSrc, __LINE__, mag);
    return;
  }
  // Collection: the nonzero finite bounds of the items neither fixed nor free.
  int32_t V = 0, B = 0, F = 0, ncost = 0;
  double cbig = 0.0, csum = 0.0;
  for (int32_t k = 0; k < N; ++k) {
    const int32_t b = bk(k);
    if (b == SIMPLEX_BK_FX) {
      if (k < m) ++F;
      continue;
    }
    if (b == SIMPLEX_BK_FR) continue;
    const double f = k < m ? (rowscale ? 1.0 / rowscale[k] : 1.0)
                           : (colscale ? colscale[k - m] : 1.0);
    bool any = false;
    if (simplex_haslower(b)) {
      ++B;
      if (lo(k) != 0.0) mag[V] = std::fabs(lo(k)) * f, slot[V++] = k < m ? k : m + k, any = true;
    }
    if (simplex_hasupper(b)) {
      ++B;
      if (up(k) != 0.0)
        mag[V] = std::fabs(up(k)) * f, slot[V++] = k < m ? m + k : m + n + k, any = true;
    }
    if (any && k >= m) {
      const double c = colscale ? cost(k) / (colscale[k - m] * objscale) : cost(k);
      cbig = std::max(cbig, std::fabs(c)), csum += std::fabs(c), ++ncost;
    }
  }
  if (V > 1) sort_f64(sys, V, mag, slot, 0, static_cast<int32_t>(slots), stack);
  int32_t G = 0;
  for (int32_t t = 0; t + 1 < V; ++t)
    if (mag[t + 1] - mag[t] > tols) ++G;
  double delta = 0.0;
  bool none = false;
  if (V <= 0.2 * B || G >= 0.8 * V) {
    if (V < 0.5 * B)
      delta = 0.01 * tols;
    else
      none = true;
  } else {
    const int32_t kk = G < 0.1 * V ? 1 : 0;
    const double cmax = std::max(cbig, 1.0), cavg = std::max(ncost ? csum / ncost : 0.0, 1.0);
    const double d1 = (kk ? 1000.0 : 100.0) * 1e-4 / (0.125 * (3 * cmax + cavg));
    const double d2 = (mag[V - 1] / mag[0]) * (kk ? 1e-4 : 1e-5);
    delta = std::isnan(d1) ? d2 : std::min(d1, d2);
    if (F < 0.3 * m)
      delta = std::min(delta, 1e-5);
    else if (F < 0.5 * m)
      delta = std::max(std::min(delta, 1e-4), 0.1 * tols);
    else
      delta = std::max(std::min(delta, 1e-3), 10 * tols);
  }
  if (param->degen == 2) delta *= 10;
  bool moved = false;
  if (!none) {
    // A slot names constraint lower i, constraint upper m + i, variable
    // lower 2m + j or variable upper 2m + n + j.
    for (int32_t t = 0; V >= 2 && t + 1 < V; ++t) {
      if (mag[t + 1] - mag[t] > tols) continue;
      const int32_t sl = slot[t];
      const bool upper = sl < 2 * m ? sl >= m : sl >= 2 * m + n;
      const int32_t k = sl < 2 * m ? (upper ? sl - m : sl) : (upper ? sl - m - n : sl - m);
      sysenv_assert(sys, kSrc, __LINE__, bk(k) != SIMPLEX_BK_FX);
      if (plain(k) >= 1e6) continue;
      const double r = usimplex_rand(&info->randstate) * delta * (small(k) ? 1.0 : 0.01);
      if (upper)
        (k < m ? buc[k] : bux[k - m]) += r;
      else
        (k < m ? blc[k] : blx[k - m]) -= r;
      moved = true;
    }
    for (int32_t k = 0; k < N; ++k) {
      const int32_t b = bk(k);
      if (b == SIMPLEX_BK_FX || b == SIMPLEX_BK_FR) continue;
      const double f = small(k) ? 0.01 * tols : 1e-4 * tols;
      const double el = k < m ? eblc[k] : eblx[k - m], eu = k < m ? ebuc[k] : ebux[k - m];
      if (simplex_haslower(b) && el == 0.0) {
        (k < m ? blc[k] : blx[k - m]) -= usimplex_rand(&info->randstate) * f;
        moved = true;
      }
      if (simplex_hasupper(b) && eu == 0.0) {
        (k < m ? buc[k] : bux[k - m]) += usimplex_rand(&info->randstate) * f;
        moved = true;
      }
    }
  }
  sysenv_free(sys, kSrc, __LINE__, slot);
  sysenv_free(sys, kSrc, __LINE__, stack);
  sysenv_free(sys, kSrc, __LINE__, mag);
  if (moved) info->perturbed = 1;
}

// Shrinks the perturbation (halving the largest displacement) or removes it,
// and brings nonbasic values back towards their bounds.
void Loop::boundreset() {
  resetscheduled = false;
  double D = 0.0, H = 0.0, E = 0.0, E2 = 0.0;
  for (int32_t k = 0; k < N; ++k) {
    const int32_t b = bk(k);
    const double el = k < m ? eblc[k] : eblx[k - m], eu = k < m ? ebuc[k] : ebux[k - m];
    double dk = 0.0;
    if (simplex_haslower(b)) dk = std::max(dk, el - lo(k));
    if (simplex_hasupper(b)) dk = std::max(dk, up(k) - eu);
    D = std::max(D, dk);
    const int32_t s = sk(k);
    // A zero distance gives a zero product (the column maxima are finite),
    // which leaves the maxima as they are: the column is not scanned then.
    if (s == SIMPLEX_SK_BS) {
      if (dk != 0.0) H = std::max(H, dk * (k < m ? 1.0 : colmax(k - m)));
    } else {
      double dist = 0.0;
      if (s == SIMPLEX_SK_LO || s == SIMPLEX_SK_FX) dist = std::fabs(val(k) - lo(k));
      if (s == SIMPLEX_SK_UP) dist = std::fabs(val(k) - up(k));
      E = std::max(E, dist);
      if (dist != 0.0) E2 = std::max(E2, dist * (k < m ? 1.0 : colmax(k - m)));
    }
  }
  bool halved = false;
  if (D > 0.0) {
    if (H < ptol || resets >= 3) {
      std::memcpy(blc, eblc, sizeof(double) * m);
      std::memcpy(buc, ebuc, sizeof(double) * m);
      std::memcpy(blx, eblx, sizeof(double) * n);
      std::memcpy(bux, ebux, sizeof(double) * n);
      info->perturbed = 0;
    } else {
      halved = true;
      for (int32_t k = 0; k < N; ++k) {
        double *l = k < m ? &blc[k] : &blx[k - m], *u = k < m ? &buc[k] : &bux[k - m];
        const double el = k < m ? eblc[k] : eblx[k - m], eu = k < m ? ebuc[k] : ebux[k - m];
        if (simplex_haslower(bk(k))) *l = std::max(*l, el - D / 2);
        if (simplex_hasupper(bk(k))) *u = std::min(*u, eu + D / 2);
      }
    }
  } else {
    info->perturbed = 0;
  }
  double g = 0.0;
  if (E > 0.0 && resets < 3 && E2 >= ptol) g = E / 2;
  const int32_t resetsbefore = resets;
  if (E > 0.0 || halved) ++resets;
  int32_t moved = 0;
  for (int32_t k = 0; k < N; ++k) {
    const int32_t s = sk(k);
    double &v = val(k);
    const double old = v;
    if ((s == SIMPLEX_SK_LO || s == SIMPLEX_SK_FX) && std::fabs(v - lo(k)) > g)
      v = v < lo(k) ? lo(k) - g : lo(k) + g;
    else if (s == SIMPLEX_SK_UP && std::fabs(v - up(k)) > g)
      v = v > up(k) ? up(k) + g : up(k) - g;
    if (v != old) {
      pobj += cost(k) * (v - old);
      ++moved;
    }
  }
  if (param->detaillog >= 2)
    sysenv_printf(sys, "%-20s: %-d (%d)\n", "Num. bounds reset", moved, iter());
  rtol = std::max(0.1 * rtol, 0.001 * ptol);
  // The sixth reset that changed something (once per call): the perturbation
  // is not settling, so it stops for good, one more reset follows, and the
  // pricing moves to steepest edge, on the restricted set for wide problems.
  if (resets >= 6 && resetsbefore < 6) {
    resetscheduled = true;
    const int32_t old = method;
    method = (n + 1.0) / (m + 1.0) >= 10.0 ? 7 : 4;
    if (old != 7) resetrestricted();
    usimplex_candclear(&pool);
    if (At) rebuildrowcopy();
    // Weights the old method did not keep start afresh before this pass's pricing.
    if (!weightskept) weightreset(false);
    weightskept = true;
    plevel = 0;
  }
  if (moved > 0 || halved || D > 0.0) {
    tracker.infeas = 1e30;
    refreshexpected = true;
  }
}

// Every P iterations with a high share of degenerate steps: bounds of basic
// variables that sit on them (and were not moved yet) move outward by a small
// random amount, more strongly the higher the share.
void Loop::periodicperturb() {
  const int32_t it = iter();
  if (plevel == 0 || resetscheduled || it == pchecked || it == 0 || it % pinterval != 0) return;
  pchecked = it;
  const int32_t deg = info->kindcount[kind].degiter;
  const double ratio = static_cast<double>(deg - pdegen) / pinterval;
  pdegen = deg;
  if (ratio <= 0.05 || (!phase2() && sumpbi < 100 * dtol1)) return;
  const bool pert = info->perturbed != 0;
  int32_t dec = 0;
  if (plevel == 1)
    dec = (ratio > 0.9 && pert) ? 1 : (ratio > 0.7 && pert) ? 2 : ratio > 0.4 ? 3 : 0;
  else if (plevel == 2)
    dec = (ratio > 0.7 && pert) ? 1 : ratio > 0.4 ? 2 : ratio > 0.3 ? 3 : 0;
  else
    dec = ratio > 0.5 ? 1 : ratio > 0.3 ? 2 : ratio > 0.2 ? 3 : 0;
  if (dec == 0) dec = pdecision;
  pdecision = dec;
  if (dec == 0) return;
  const double t = param->tolx[kind];
  double delta, close;
  if (dec == 1) {
    pinterval += 300;
    delta = 0.05 * std::min(t, 1e-6), close = t;
  } else if (dec == 2) {
    delta = 0.01 * std::min(t, 1e-7), close = std::min(0.1 * t, 1e-7);
  } else {
    delta = 0.005 * std::min(t, 1e-7), close = std::min(0.01 * t, 1e-7);
  }
  if (param->degen == 2) delta *= 5;
  bool moved = false;
  for (int32_t p = 0; p < m; ++p) {
    const int32_t k = basis[p];
    const int32_t b = bk(k);
    if (b == SIMPLEX_BK_FX || std::fabs(cost(k)) >= 1e6) continue;
    double c = cost(k), sc = c;
    if (k < m && rowscale) sc = c * rowscale[k] * objscale;
    if (k >= m && colscale) sc = c / (colscale[k - m] * objscale);
    const bool small = std::fabs(c) < 100.0 || std::fabs(sc) < 100.0;
    double *l = k < m ? &blc[k] : &blx[k - m], *u = k < m ? &buc[k] : &bux[k - m];
    const double el = k < m ? eblc[k] : eblx[k - m], eu = k < m ? ebuc[k] : ebux[k - m];
    if ((b == SIMPLEX_BK_LO || b == SIMPLEX_BK_RA) && std::fabs(*l - el) <= close &&
        std::fabs(xb[p] - *l) <= close) {
      *l -= usimplex_rand(&info->randstate) * (small ? 50 * delta : delta);
      moved = true;
    }
    if ((b == SIMPLEX_BK_UP || b == SIMPLEX_BK_RA) && std::fabs(*u - eu) <= close &&
        std::fabs(xb[p] - *u) <= close) {
      *u += usimplex_rand(&info->randstate) * (small ? 50 * delta : delta);
      moved = true;
    }
  }
  if (moved) {
    info->perturbed = 1;
    if (!phase2()) refreshnow = true;
  }
}

void Loop::resetrestricted() {
  for (int32_t t = 0; t < setsize; ++t) setflags[setlist[t]] = 0;
  setsize = 0;
  psimplex_setrowsstale(&setrows);
  for (int32_t j = 0; j < n; ++j) setlist[j] = j;
  info->lastrefresh = iter() - 5000 + 1;  // rebuilt at the next selection
}

// Under mode 10, at a forced refactorization: trades pricing work against
// solve work as the work counters measured them since the last factor.
void Loop::autoswitch() {
  if (mode != 10) return;
  if (switches > 99) {
    mode = method;
    return;
  }
  const int32_t it = iter();
  if (it - lastswitch < 250 || it - lastfactor < 11) return;
  double L1 = 0.0, L2 = 0.0;
  for (int32_t t = 0; t <= 23; ++t) {
    workcount w;
    ludat_getworkcount(o, t, 0, &w);
    const double v = workcount_todouble(&w);
    if (t <= 22) L1 += v;
    if (t == 18 || t == 19 || t == 22 || t == 23) L2 += v;
  }
  const double Wa = workcount_todouble(&info->btrannz), Wb = workcount_todouble(&info->pivrownz);
  const int32_t Rp = param->primalrestrictsel;
  const bool calm = setbacks() <= 9;
  const int32_t old = method;
  int32_t next = method;
  if ((method == 3 || method == 7) && calm) {
    if (L1 < 20 * L2) {
      if (method == 3 && Rp >= 41 && Wb >= 150 * Wa) next = 7;
    } else {
      next = (Rp >= 50 && Wb > 50 * Wa) ? 9 : 5;
    }
  } else if ((method == 5 || method == 9) && calm) {
    if (L1 > 8 * L2) {
      if (method == 5 && !(Rp < 41 || Wb < 150 * Wa)) next = 9;
    } else {
      next = (Rp >= 50 && Wb > 50 * Wa) ? 7 : 3;
    }
  } else if (method == 1) {
    int64_t basicnnz = 0;
    for (int32_t p = 0; p < m; ++p)
      if (basis[p] >= m) basicnnz += collen(basis[p] - m);
    double nnz = 0.0;
    for (int32_t j = 0; j < n; ++j) nnz += collen(j);
    const double dm = std::floor((nnz - static_cast<double>(basicnnz)) / m);
    const double P = workcount_todouble(&info->pricework);
    const double limit = (Rp >= 50 && n >= 3.0 * m) ? Wa * std::floor(0.3 * dm) + L1
                                                    : 5 * (Wa * 3 * dm + L1);
    if (6 * (P + L1) >= limit) next = Rp >= 50 ? 7 : 3;
  }
  if (next == old) return;
  method = next;
  ++switches;
  lastswitch = it;
  usimplex_candclear(&pool);
  rowcopyrebuild = true;
  if (old >= 6 || next >= 6) resetrestricted();
  if (next == 5 || next == 9) refupdates = 0;  // a reference reset at the next pass
}

void Loop::btran(int32_t count, double *cin, int32_t *cidx, int32_t *outcount, double *out,
                 int32_t *outidx) {
  sysenv_assert(sys, kSrc, __LINE__, ludat_isfactored(o));
  lubslv_btransparse(o, count, cin, cidx, outcount, out, 1e-15, 0.0, outidx, mark, solveiwlen,
                     solveiw, m, solvedw);
  zeroat(*outcount, outidx, mark);
}

void Loop::computexbnow(double tol) {
  double res = 0.0, corr = 0.0;
  usimplex_computexb(sys, param, kind, info, m, n, tol, A, At, xc, xx, basis, xb, o, &res, &corr,
                     2 * static_cast<int64_t>(m), xbwork);
  usimplex_scatterbasic(sys, m, basis, xc, xx, xb);
  // Summed in a local: stores into the member would reload every step.
  double z = objconst;
  for (int32_t i = 0; i < m; ++i) z += cc[i] * xc[i];
  for (int32_t j = 0; j < n; ++j) z += cx[j] * xx[j];
  pobj = z;
  if (param->loglevel >= 3) {
    sysenv_printf(sys, "%-20s: %e\n", "||b-A x||", res);
    sysenv_printf(sys, "%-20s: %e\n", "||dxb||", corr);
    sysenv_printf(sys, "%-20s: %e\n", "pobj", pobj);
  }
  if (!checknow && trackerstarted && corr > 10 * ptol)
    ludat_settol(o, LU_TOL_RELPIV, std::min(1.5 * ludat_gettol(o, LU_TOL_RELPIV), 0.1));
}

void Loop::refresh() {
  lastrefresh = iter();
  if (*solsta == SIMPLEX_SOL_UNKNOWN) {
    for (int32_t t = 0; t < numpbi; ++t) infmark[inflist[t]] = 0;
    numpbi = 0;
    sumpbi = 0.0;
    int32_t worst = -1;
    double worstv = 0.0;
    for (int32_t p = 0; p < m; ++p) {
      double cp;
      const double v = violation(p, ptol, &cp);
      c1[p] = cp;
      if (cp != 0.0) {
        inflist[numpbi++] = p;
        infmark[p] = numpbi;
        sumpbi += v;
        if (v > worstv) worstv = v, worst = p;
      }
    }
    if (numpbi > 0) {
      if (phaseonemethod == 2) {
        if (target < 0 || target >= m || !infmark[target]) target = worst;
        for (int32_t t = 0; t < numpbi; ++t)
          if (inflist[t] != target) c1[inflist[t]] = 0.0;
      } else if (phaseonemethod != 1) {
        sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
      }
      int32_t cnt = 0;
      for (int32_t t = 0; t < numpbi; ++t) {
        const int32_t p = inflist[t];
        if (c1[p] != 0.0) rhs[p] = c1[p], rhsidx[cnt++] = p;
      }
      std::fill(y1, y1 + m, 0.0);
      int32_t outc = 0;
      btran(cnt, rhs, rhsidx, &outc, y1, tauidx);
    } else {
      *prosta = SIMPLEX_PRO_PFEAS;
      *solsta = SIMPLEX_SOL_PFEAS;
      std::fill(c1, c1 + m, 0.0);
      target = -1;
    }
  }
  if (phase2()) {
    // The duals' residual on the basic items, corrected by one solve. A
    // factor with large growth can make the correction worse than the
    // residual (a hot start whose duals hold to rounding): then the
    // duals stay as they were.
    auto basicresid = [&](int32_t p) {
      const int32_t k = basis[p];
      return k < m ? cc[k] + y[k] : cx[k - m] - coldot(k - m, y);
    };
    int32_t cnt = 0;
    double before = 0.0;
    for (int32_t p = 0; p < m; ++p) {
      const double r = basicresid(p);
      before = std::max(before, std::fabs(r));
      if (std::fabs(r) > 1e-15) rhs[p] = r, rhsidx[cnt++] = p;
    }
    if (cnt > 0) {
      int32_t outc = 0;
      std::fill(tauval, tauval + m, 0.0);
      btran(cnt, rhs, rhsidx, &outc, tauval, tauidx);
      // tauval keeps the old duals for the undo.
      for (int32_t t = 0; t < outc; ++t) {
        const int32_t i = tauidx[t];
        const double old = y[i];
        y[i] += tauval[i];
        tauval[i] = old;
      }
      double after = 0.0;
      for (int32_t p = 0; p < m && !(after > before); ++p)
        after = std::max(after, std::fabs(basicresid(p)));
      const bool worse = !(after <= before);
      for (int32_t t = 0; t < outc; ++t) {
        const int32_t i = tauidx[t];
        if (worse) y[i] = tauval[i];
        tauval[i] = 0.0;
      }
    }
  }
  if (method != 1) {
    // The phase read once: the stores into the reduced costs would make
    // every step reload it.
    const int64_t *const ab = A->ptrb, *const ae = A->ptre;
    const int32_t *const asub = A->sub;
    const double *const aval = A->val;
    if (phase2()) {
      for (int32_t j = 0; j < n; ++j)
        djx[j] = skx[j] == SIMPLEX_SK_BS ? 0.0
                                          : cx[j] - psimplex_coldot(ab[j], ae[j], asub, aval, y);
    } else {
      for (int32_t j = 0; j < n; ++j) djx1[j] = -psimplex_coldot(ab[j], ae[j], asub, aval, y1);
    }
  }
  usimplex_candclear(&pool);
}

void Loop::computecolumn(int32_t q) {
  clearvec(&alphacount, alphaidx, alphaval);
  // The column in row space, in a random order.
  int32_t nz = 0;
  if (q < m) {
    spikeval[q] = -1.0;
    spikeidx[nz++] = q;
  } else {
    const int32_t j = q - m, len = collen(j);
    const double r1 = usimplex_rand(&info->randstate), r2 = usimplex_rand(&info->randstate);
    const int32_t k0 = len > 0 ? std::min(static_cast<int32_t>(len * r1), len - 1) : 0;
    const int64_t b = A->ptrb[j];
    auto take = [&](int32_t t) {
      const int32_t i = A->sub[b + t];
      spikeval[i] = A->val[b + t];
      spikeidx[nz++] = i;
    };
    // k0, k0 + 1, ... round the column, or k0, k0 - 1, ... round it.
    if (len == 0) {
    } else if (r2 < 0.5) {
      for (int32_t t = k0; t < len; ++t) take(t);
      for (int32_t t = 0; t < k0; ++t) take(t);
    } else {
      for (int32_t t = k0; t >= 0; --t) take(t);
      for (int32_t t = len - 1; t > k0; --t) take(t);
    }
  }
  for (int32_t t = 0; t < nz; ++t) mark[spikeidx[t]] = 1;
  const int32_t rc = lufslv_ftransparse(o, &nz, spikeval, spikeidx, mark, solveiwlen, solveiw, m,
                                        solvedw);
  sysenv_assert(sys, kSrc, __LINE__, rc == 0);
  for (int32_t t = 0; t < nz; ++t) mark[spikeidx[t]] = 0;
  // The second half consumes its input: it gets a copy (in rhs), the spike
  // stays for the column replacement.
  int32_t k = 0;
  for (int32_t t = 0; t < nz; ++t) {
    const int32_t i = spikeidx[t];
    const double v = spikeval[i];
    if (std::fabs(v) <= 1e-16)
      spikeval[i] = 0.0;
    else
      spikeidx[k++] = i, rhs[i] = v;
  }
  spikecount = k;
  int32_t nout = 0;
  const int32_t rc2 = lufslv_ftransparse2(o, spikecount, rhs, spikeidx, &nout, alphaval, 0.0,
                                          1e-16, alphaidx, m, topo, m, mark);
  sysenv_assert(sys, kSrc, __LINE__, rc2 == 0);
  alphacount = nout;
}

void Loop::rebuildrowcopy() {
  rowcopyrebuild = false;
  if (!At) return;
  if ((method >= 7 && method <= 9) && setsize > 0)
    psimplex_rowcopy(sys, info, param, m, n, A, At, &rowcopynnz, skx, 1, setsize, setlist);
  else
    psimplex_rowcopy(sys, info, param, m, n, A, At, &rowcopynnz, skx, 0, 0, nullptr);
  for (int32_t t = 0; t < extracount; ++t) extramarks[extralist[t]] = 0;
  extracount = 0;
  clearvec(&rowcount, rowidx, rowvals);
  for (int32_t j = 0; j < n; ++j) rowmarks[j] = 0;
}

// rho'A_N over the nonbasic structurals into the pivot-row vector.
void Loop::formrow(int32_t count, const double *rho, const int32_t *idx) {
  for (int32_t t = 0; t < rowcount; ++t) rowmarks[rowidx[t]] = 0, rowvals[rowidx[t]] = 0.0;
  rowcount = 0;
  if (At) {
    psimplex_pivotrow(sys, param, info, m, A, At, count, rho, idx, &rowcount, rowvals, rowidx,
                      rowmarks, extracount, extralist, restricted() && method >= 7 ? 1 : 0,
                      setsize, setlist, setflags, setrows.ptr ? &setrows : nullptr);
  } else {
    for (int32_t j = 0; j < n; ++j) {
      if (skx[j] == SIMPLEX_SK_BS || skx[j] == SIMPLEX_SK_FX) continue;
      const double e = coldot(j, rho);
      if (e != 0.0) rowvals[j] = e, rowmarks[j] = 1, rowidx[rowcount++] = j;
    }
  }
  workcount_addu64(&info->pivrownz, static_cast<uint64_t>(rowcount));
}

void Loop::offer(int32_t k) {
  if (method == 1) return;
  const double d = dmaint(k);
  const double tol = pricetol();
  bool ok = attractive(sk(k), d, tol);
  if (restricted() && k >= m && !setflags[k - m]) ok = false;
  if (ok)
    usimplex_candset(sys, &pool, k, weighted() ? d * d / weight(k) : std::fabs(d));
  else if (pool.mark[k])
    pool.score[k] = 0.0;
}

// The factor that takes item k's reduced cost from the scaled problem into
// the caller's units.
double Loop::dualunit(int32_t k) const {
  return k < m ? (rowscale ? rowscale[k] : 1.0) / objscale
               : 1.0 / ((colscale ? colscale[k - m] : 1.0) * objscale);
}

// How far nonbasic item k's reduced cost d breaks its bound's sign, in the
// caller's units; 0 when it does not.
double Loop::unscaledviolation(int32_t k) const {
  const int32_t s = k < m ? skc[k] : skx[k - m];
  if (s == SIMPLEX_SK_BS || s == SIMPLEX_SK_FX) return 0.0;
  const double d = dfresh(k);
  double v;
  if (s == SIMPLEX_SK_LO)
    v = -d;
  else if (s == SIMPLEX_SK_UP)
    v = d;
  else
    v = std::fabs(d);
  if (!(v > 0.0)) return 0.0;
  return v * dualunit(k);
}

// The duals hold in the scaled problem to the tolerance; in the caller's
// units a column of small scale can still break it. Gathers the nonbasic
// items whose reduced cost breaks kUnscaledShare of the tolerance in the
// caller's units (at most kMaxForced, the worst), from the bound duals the final
// check left; they enter one by one before pricing goes on. Lowering the
// pricing tolerance to their scaled reduced costs instead lets in every
// item with a reduced cost at the level of rounding (pilotnov: 11,000
// iterations at the optimum). Returns their number.
int32_t Loop::collectunscaled() {
  const double tols = kUnscaledShare * param->tols[kind];
  forcedcount = 0;
  for (int32_t k = 0; k < N; ++k) {
    const int32_t s = k < m ? skc[k] : skx[k - m];
    if (s == SIMPLEX_SK_BS || s == SIMPLEX_SK_FX) continue;
    const double sl = k < m ? slc[k] : slx[k - m], su = k < m ? suc[k] : sux[k - m];
    double v;
    if (s == SIMPLEX_SK_LO)
      v = -sl;
    else if (s == SIMPLEX_SK_UP)
      v = -su;
    else
      v = sl + su;
    if (!(v > 0.0)) continue;
    const double u = v * dualunit(k);
    if (u <= tols) continue;
    if (forcedcount < kMaxForced) {
      forced[forcedcount] = k, forcedviol[forcedcount] = u, ++forcedcount;
      continue;
    }
    int32_t w = 0;  // the mildest kept, replaced by a worse one
    for (int32_t t = 1; t < forcedcount; ++t)
      if (forcedviol[t] < forcedviol[w]) w = t;
    if (u > forcedviol[w]) forced[w] = k, forcedviol[w] = u;
  }
  // The worst enters first: popped from the end.
  for (int32_t t = 1; t < forcedcount; ++t) {
    const int32_t k = forced[t];
    const double u = forcedviol[t];
    int32_t p = t;
    for (; p > 0 && forcedviol[p - 1] > u; --p)
      forced[p] = forced[p - 1], forcedviol[p] = forcedviol[p - 1];
    forced[p] = k, forcedviol[p] = u;
  }
  return forcedcount;
}

// The next owed item that still breaks the tolerance in the caller's units
// with its current reduced cost (N when none is left), with its reduced cost
// and direction.
int32_t Loop::popforced(double *d, int32_t *dir) {
  const double tols = kUnscaledShare * param->tols[kind];
  while (forcedcount > 0) {
    const int32_t k = forced[--forcedcount];
    if (unscaledviolation(k) <= tols) continue;
    *d = dfresh(k);
    const bool sb = sk(k) == SIMPLEX_SK_SB;
    *dir = *d < 0.0 ? (sb ? 2 : 1) : (sb ? -2 : -1);
    return k;
  }
  return N;
}

// The largest |alpha| among the basic items that the ray of entering q
// (direction v) moves towards a finite bound by more than 1e-9 of the
// ray's largest component, both in the caller's units; 0 when none does.
double Loop::rayblocker(int32_t q, double v) const {
  auto unit = [&](int32_t k) {
    if (k < m) return rowscale ? 1.0 / rowscale[k] : 1.0;
    return colscale ? colscale[k - m] : 1.0;
  };
  double big = std::fabs(v) * unit(q);
  for (int32_t t = 0; t < alphacount; ++t) {
    const int32_t p = alphaidx[t];
    big = std::max(big, std::fabs(alphaval[p]) * unit(basis[p]));
  }
  double worst = 0.0;
  for (int32_t t = 0; t < alphacount; ++t) {
    const int32_t p = alphaidx[t], k = basis[p];
    const double a = alphaval[p], move = -v * a;
    const bool towards = (move < 0.0 && simplex_haslower(bk(k))) ||
                         (move > 0.0 && simplex_hasupper(bk(k)));
    if (towards && std::fabs(move) * unit(k) > 1e-9 * big) worst = std::max(worst, std::fabs(a));
  }
  return worst;
}

// Nonbasic values left off their bound (the leaving value is clamped only
// to within the ratio test's tolerance) go onto it; whether any moved.
bool Loop::snapnonbasic() {
  bool moved = false;
  for (int32_t k = 0; k < N; ++k) {
    const int32_t s = sk(k), b = bk(k);
    double t;
    if ((s == SIMPLEX_SK_LO || s == SIMPLEX_SK_FX) && simplex_haslower(b))
      t = lo(k);
    else if (s == SIMPLEX_SK_UP && simplex_hasupper(b))
      t = up(k);
    else
      continue;
    double &v = val(k);
    if (v == t) continue;
    pobj += cost(k) * (t - v);
    v = t;
    moved = true;
  }
  return moved;
}

void Loop::fixvar(int32_t j) {
  if (bkx[j] == SIMPLEX_BK_FX) return;
  double v = xx[j];
  if (simplex_haslower(bkx[j])) v = std::max(v, blx[j]);
  if (simplex_hasupper(bkx[j])) v = std::min(v, bux[j]);
  fixlist[2 * fixcount] = j;
  fixlist[2 * fixcount + 1] = bkx[j];
  ++fixcount;
  bkx[j] = SIMPLEX_BK_FX;
  setkeyfactor(m + j);
  if (skx[j] != SIMPLEX_SK_BS) {
    skx[j] = SIMPLEX_SK_FX;
    xx[j] = v;
  }
  blx[j] = bux[j] = v;
}

void Loop::release() {
  if (fixcount == 0) return;
  for (int32_t t = 0; t < fixcount; ++t) {
    const int32_t j = fixlist[2 * t], key = fixlist[2 * t + 1];
    bkx[j] = key;
    setkeyfactor(m + j);
    blx[j] = eblx[j];
    bux[j] = ebux[j];
    if (skx[j] == SIMPLEX_SK_BS) continue;
    if (key == SIMPLEX_BK_FX) {
      skx[j] = SIMPLEX_SK_FX;
    } else {
      const double v = xx[j];
      skx[j] = SIMPLEX_SK_SB;
      if (simplex_haslower(key) && (v < blx[j] || v - blx[j] <= 1e-10))
        skx[j] = SIMPLEX_SK_LO, xx[j] = blx[j];
      else if (simplex_hasupper(key) && (v > bux[j] || bux[j] - v <= 1e-10))
        skx[j] = SIMPLEX_SK_UP, xx[j] = bux[j];
    }
    if (phase2())
      djx[j] = cx[j] - coldot(j, y);
    else
      djx1[j] = -coldot(j, y1);
  }
  fixcount = 0;
  ++fixrounds;
  rowcopyrebuild = true;
  refreshexpected = true;
  usimplex_candclear(&pool);
}

void Loop::refactor(int32_t code) {
  workcount_init(&info->btrannz);
  workcount_init(&info->pricework);
  if (info->resp != 0) return;
  int32_t repaired = 0, nart = 0;
  usimplex_handlelresp(sys, param, kind, info, m, n, A, At, bkc, cc, blc, buc, bkx, cx, blx, bux,
                       skc, skx, xc, xx, y, basis, xb, 1, 0, o, code == 0 ? 14 : code, &repaired,
                       1, &nart, repleave, nullptr, nullptr, faciwlen, faciw, facdwlen, facdw);
  lastfactor = iter();
  artificials += nart;
  if (nart > 0) {
    if (fixrounds < 5) {
      for (int32_t t = 0; t < nart; ++t)
        if (repleave[t] >= m && repleave[t] < N) fixvar(repleave[t] - m);
    }
    if (lastrepair == iter() - 1) {
      if (param->loglevel) sysenv_printf(sys, "Singular basis in two succesive iterations.\n");
      ++setbacks();
      pivtol = std::min(10 * pivtol, 1e-4);
      ludat_settol(o, LU_TOL_RELPIV, std::min(1.5 * ludat_gettol(o, LU_TOL_RELPIV), 0.1));
    }
    if (param->loglevel)
      sysenv_printf(sys,
                    "LU decomposition has been recomputed at iteration: %d Artficials. Current: "
                    "%d Total: %d.\n",
                    iter(), nart, artificials);
    lastrepair = iter();
    rowcopyrebuild = true;
  }
  if (ludat_getpivotmode(o) == 2 && ++pivmode2count < 15) ludat_setpivotmode(o, 1);
  if (info->resp == 0) {
    ludat_getupdatestats(o, &info->luupdstat[0], &info->luupdstat[1]);
    refreshnow = true;
    refreshexpected = true;
  }
  usimplex_candclear(&pool);
}

void Loop::weightreset(bool random) {
  for (int32_t k = 0; k < N; ++k) refmark[k] = 0;
  if (random) {
    // Rows first, then columns, one draw each; the state in a local.
    int32_t rs = info->randstate;
    auto fillw = [&](auto draw) {
      for (int32_t i = 0; i < m; ++i) rowweights[i] = 1.0 + 1e-7 * draw();
      for (int32_t j = 0; j < n; ++j) colweights[j] = 1.0 + 1e-7 * draw();
    };
    if (usimplex_randfastok(rs)) {
      uint32_t u = static_cast<uint32_t>(rs);
      fillw([&u] { return usimplex_randfast(&u); });
      rs = static_cast<int32_t>(u);
    } else {
      fillw([&rs] { return usimplex_rand(&rs); });
    }
    info->randstate = rs;
  } else {
    std::fill(rowweights, rowweights + m, 1.0);
    std::fill(colweights, colweights + n, 1.0);
  }
  for (int32_t p = 0; p < m; ++p) refmark[basis[p]] = 1;
  refupdates = 0;
  refauxnnz = 0;
  weightresetcount = 0;
  for (int32_t t = 0; t < pool.count; ++t) {
    const int32_t k = pool.list[t];
    const double d = dmaint(k);
    pool.score[k] = d * d / weight(k);
  }
}

void Loop::report(int32_t event) {
  int32_t ev = event;
  usimplex_finishresult(info, &ev);
  info->resp = callback(sys, cbhandle, ev, info);
}

// Ends the loop as optimal (phase 2) or primal infeasible (phase 1).
void Loop::endrun(bool infeasible) {
  if (infeasible) {
    *prosta = SIMPLEX_PRO_PINFEAS;
    *solsta = SIMPLEX_SOL_PRIMCER;
    std::memcpy(y, y1, sizeof(double) * m);
  } else {
    *prosta = SIMPLEX_PRO_PDFEAS;
    *solsta = SIMPLEX_SOL_OPTIMAL;
  }
  if (callback && param->logfreq[kind]) {
    if (info->cbsel1) info->primobj = info->cbval1;
    if (info->cbsel2) info->primfeas = info->cbval2;
    report(kEventFinal);
  }
}

void Loop::run() {
  while (info->resp == 0 && (*solsta == SIMPLEX_SOL_UNKNOWN || *solsta == SIMPLEX_SOL_PFEAS)) {
    if (!pass()) break;
  }
}

template <bool W, bool R>
void Loop::repricecols(double *dj, double theta, double dl, int32_t lj, double wl, double e,
                       double ef, double gamma, double alphar, double tol) {
  // Locals, so that the stores into the weights, reduced costs and pool do
  // not make the loop reload them.
  const int32_t *const ri = rowidx, *const sx = skx, *const sf = setflags;
  const double *const tv = tauval;
  double *const rv = rowvals, *const cw = colweights;
  int32_t *const rm = rowmarks;
  int32_t *const pmark = pool.mark, *const plist = pool.list;
  double *const pscore = pool.score;
  int32_t pcount = pool.count;
  const int32_t mm = m, count = rowcount;
  // An empty tau (no basic item outside the framework moved) makes every
  // a_j'tau an exact zero: the products are skipped.
  const bool notau = taucount == 0;
  const int64_t *const ab = A->ptrb, *const ae = A->ptre;
  const int32_t *const asub = A->sub;
  const double *const aval = A->val;
  for (int32_t t = 0; t < count; ++t) {
    const int32_t j = ri[t];
    const int32_t st = sx[j];
    bool ok = false;
    double d = 0.0;
    if (j == lj) {
      d = dj[j] = dl;
      if (W) cw[j] = wl;
      ok = attractive(st, d, tol) && (!R || sf[j]);
    } else if (st != SIMPLEX_SK_BS) {
      d = dj[j] - theta * rv[j];
      dj[j] = d;
      if (W && st != SIMPLEX_SK_FX) {
        const double abar = rv[j] / alphar,
                     at = notau ? 0.0 : psimplex_coldot(ab[j], ae[j], asub, aval, tv);
        cw[j] = std::min(kWeightCap, std::max(1.0 + e * abar * abar,
                                              cw[j] - 2 * abar * at + abar * abar * ef +
                                                  abar * abar * gamma));
      }
      ok = attractive(st, d, tol) && (!R || sf[j]);
    }
    poolwrite(pmark, plist, pscore, &pcount, mm + j, ok, d, W, W ? cw + j : nullptr);
    rm[j] = 0, rv[j] = 0.0;
  }
  pool.count = pcount;
  rowcount = 0;
}

template <bool W, bool P>
void Loop::repricerows(int32_t l, double wl, double e, double ef, double gamma, double alphar,
                       double tol) {
  const int32_t *const ri = rhoidx, *const sc = skc;
  const double *const rv = rhoval, *const tv = tauval, *const c = cc, *const yy = y,
                     *const yy1 = y1;
  double *const rw = rowweights;
  int32_t *const pmark = pool.mark, *const plist = pool.list;
  double *const pscore = pool.score;
  int32_t pcount = pool.count;
  const int32_t count = rhocount;
  for (int32_t t = 0; t < count; ++t) {
    const int32_t i = ri[t];
    const int32_t st = sc[i];
    if (W) {
      if (i == l) {
        rw[i] = wl;
      } else if (st != SIMPLEX_SK_BS && st != SIMPLEX_SK_FX) {
        const double abar = -rv[i] / alphar, at = -tv[i];
        rw[i] = std::min(kWeightCap, std::max(1.0 + e * abar * abar,
                                              rw[i] - 2 * abar * at + abar * abar * ef +
                                                  abar * abar * gamma));
      }
    }
    const double d = P ? c[i] + yy[i] : yy1[i];
    poolwrite(pmark, plist, pscore, &pcount, i, attractive(st, d, tol), d, W,
              W ? rw + i : nullptr);
  }
  pool.count = pcount;
}

// One pass; false ends the loop at once.
bool Loop::pass() {
  const int32_t kindlog = param->loglevel;
  // Passes that end without a step (rejected candidates, failed updates)
  // count set-backs too: the limit holds for them as well.
  if (trackerstarted && setbacks() > param->maxsetbacks[kind]) {
    info->resp = SIMPLEX_SETBACKS;
    *solsta = SIMPLEX_SOL_UNKNOWN;
    *prosta = SIMPLEX_PRO_UNKNOWN;
    if (param->loglevel) sysenv_printf(sys, "Too many (%d) bad events\n", setbacks());
    return false;
  }
  if (kindlog >= 4) sysenv_printf(sys, "%-20s: %-d\n", "Iteration", iter());
  if (kindlog >= 11 && ludat_isfactored(o)) {
    double mind = 0.0, maxd = 0.0, maxl = 0.0, maxu = 0.0;
    lufac_getnormstats(o, &mind, &maxd, &maxl, &maxu);
    sysenv_printf(sys, "%-20s: %-e\n", "min(uii)", mind);
    sysenv_printf(sys, "%-20s: %-e\n", "max(uii)", maxd);
  }
  if (phase2() && !phase2seen) {
    phase2seen = true;
    if (mode == 10 && method != 1) {
      for (int32_t t = 0; t < setsize; ++t) setflags[setlist[t]] = 0;
      setsize = 0;
      psimplex_setrowsstale(&setrows);
      usimplex_candclear(&pool);
      method = 7;
      info->lastrefresh = iter() - 5000 + 1;  // rebuild the set at the next selection
      rowcopyrebuild = true;
      refreshnow = true;
    }
  }
  if (info->stopfeasible && phase2()) {
    if (!info->perturbed) return false;
    resetscheduled = true;
    plevel = 0;
    refreshexpected = true;
  }
  if (info->perturbok) periodicperturb();
  // Row-wise copy maintenance.
  if (At && method >= 2) {
    const double work = workcount_todouble(&info->colwork);
    const double lim = method <= 5 ? 2.0 * m + n + 2.0 * rowcopynnz
                                   : 2.0 * m + 2.0 * rowcopynnz + setsize;
    if (rowcopyrebuild || (rowcount >= 301 && work > lim)) rebuildrowcopy();
  }
  // Weight maintenance. Weights nobody kept (at entry, or after a method
  // without weights) start afresh from the current basis.
  if (weighted() && !weightskept) weightreset(false);
  weightskept = weighted();
  // The restricted methods update the weights of the set's members only. A
  // rebuild of the set brings in columns whose weights stood still while
  // they were out (or start from a guess), off from their norms by factors
  // up to 1e3 (d6cube): the reset then follows at once, so that the
  // framework starts again with every weight exact.
  const int32_t resetlimit = std::max(2000, m / 10);
  if (restricted() && info->lastrefresh != rebuildseen) {
    rebuildseen = info->lastrefresh;
    weightresetcount = std::max(weightresetcount, resetlimit + 1);
  }
  if ((method == 3 || method == 7 || method == 8) && weightresetcount > resetlimit) {
    weightreset(true);
  } else if ((method == 5 || method == 9) && (iter() % refinterval == 0 || refupdates == 0)) {
    if (mode == 10 && refinterval >= 301 && refupdates > 0) {
      const double g = (static_cast<double>(refauxnnz) / refupdates) / m;
      double f = 1.0;
      if (g > 0.5)
        f = 0.3;
      else if (g > 0.2)
        f = 0.5;
      else if (g > 0.1)
        f = 0.7;
      else if (g < 0.05 && refinterval < 2000)
        f = 1.2;
      refinterval = std::min(std::max(static_cast<int32_t>(refinterval * f), 300), 10000);
    }
    if (iter() % refinterval == 0 || refupdates == 0) weightreset(false);
  }
  // Checks, bound resets and recomputation of the basic values.
  const bool check = checknow || checkpending;
  if (check) {
    release();
    if (phase2() && info->perturbed) {
      resetscheduled = true;
      refreshexpected = true;
    }
    *solsta = SIMPLEX_SOL_UNKNOWN;
    *prosta = SIMPLEX_PRO_UNKNOWN;
    refreshnow = true;
    // The released columns are back among the candidates of this very
    // pass: the row-wise copy must hold them before pricing.
    if (rowcopyrebuild && At && method >= 2) rebuildrowcopy();
  }
  // Very wide problems keep no perturbation: it is removed as soon as it appears.
  if (resetscheduled || (info->perturbed && info->wideproblem == 2)) {
    lastresetsched = iter();
    boundreset();
  }
  if (refreshexpected) {
    computexbnow(checknow ? 1e-4 * ptol : 0.0);
    refreshexpected = false;
    *solsta = SIMPLEX_SOL_UNKNOWN;
    *prosta = SIMPLEX_PRO_UNKNOWN;
    refreshnow = true;
  }
  if (iter() % R == 0 || refreshnow || checknow) {
    refresh();
    refreshnow = false;
  }
  // Objective bookkeeping and debug output.
  {
    double z = pobj / objscale;
    if (info->negobj) z = -z;
    if (info->negobj)
      info->dualobj = z, info->dualfeas = sumpbi, info->primobj = info->primfeas = 0.0;
    else
      info->primobj = z, info->primfeas = sumpbi;
  }
  if (kindlog >= 6) {
    sysenv_printf(sys, "%-20s: %-24.12e\n", "pobj (upd)", pobj);
    sysenv_printf(sys, "%-20s: %d\n", "solsta", *solsta);
    sysenv_printf(sys, "%-20s: %-d\n", "numpbi", numpbi);
    sysenv_printf(sys, "%-20s: %-24.12e\n", "sumpbi", sumpbi);
    sysenv_printf(sys, "%-20s: %d\n", "if_method", phaseonemethod);
    if (target >= 0 && phaseonemethod == 2) {
      sysenv_assert(sys, kSrc, __LINE__, infmark[target] != 0);
      const int32_t k = basis[target];
      sysenv_printf(sys, "%-20s: %s[%-d]\n", "targetinfj", k < m ? "xc" : "xx", k < m ? k : k - m);
      sysenv_printf(sys, "%-20s: %-.2f\n", "cbinf", c1[target]);
    }
  }
  if (kindlog >= 9) {
    double sum = 0.0;
    int32_t cnt = 0;
    for (int32_t p = 0; p < m; ++p) {
      double cp;
      const double v = violation(p, ptol, &cp);
      if (cp != 0.0) sum += v, ++cnt;
    }
    sysenv_printf(sys, "%-20s: %-12d\n", "solsta", *solsta);
    sysenv_printf(sys, "%-20s: %-12.6e\n", "Sum pbi. (ci)", sum);
    sysenv_printf(sys, "%-20s: %-d\n", "Num inf. (ci)", cnt);
  }
  {
    int32_t cnt = 0;
    for (int32_t t = 0; t < numpbi; ++t) cnt += infmark[inflist[t]] == t + 1;
    if (cnt != numpbi) sysenv_fatal(sys, kSrc, __LINE__, "i: %d\n", cnt);
  }
  // The pending check: the final dual check now.
  if (checknow) {
    if (phase2())
      dtol = param->tols[kind];
    else
      dtol1 = param->tols[kind];
    usimplex_candclear(&pool);
    double tolout = 0.0;
    const int32_t ok = psimplex_checkdual(sys, param, info, m, n, cc, objscale, objconst, cx, A,
                                          bkc, bkx, *solsta, skc, skx, xc, xx, y, slc, suc, slx,
                                          sux, basis, xb, y1, &tolout);
    checknow = false;
    forcelu = 14;
    if (ok && !phase2() && numpbi > 0) {
      endrun(true);
      return false;
    }
  }
  checkpending = false;
  // Progress report.
  if (iter() != lastreport && (iter() != 0 || info->logdue)) {
    lastreport = iter();
    info->logdue = 0;
    if (callback && param->logfreq[kind] >= 1 && iter() % param->logfreq[kind] == 0) {
      if (info->cbsel1) info->primobj = info->cbval1;
      if (info->cbsel2) info->primfeas = info->cbval2;
      report(kEventProgress);
      if (info->resp != 0) return false;
    }
  }
  // Objective cut-offs.
  if (phase2() && !info->skipobjcut && !info->nestedrun && info->resp == 0) {
    double v = pobj / objscale;
    const bool flip = (info->negobj != 0) != (param->maximize != 0);
    if (flip) v = -v;
    const bool up = info->negobj || param->maximize;
    const bool hit = (!up && param->lowerobjcutfinite && v < param->lowerobjcut) ||
                     (up && param->upperobjcutfinite && v > param->upperobjcut);
    if (hit) {
      if (info->perturbed) {
        resetscheduled = true;
        checkpending = true;
      } else {
        if (up)
          info->objcuthigh = 1;
        else
          info->objcutlow = 1;
        info->resp = SIMPLEX_OBJCUT;
        return false;
      }
    }
  }

  // Pricing.
  const double tol = pricetol();
  int32_t q = N, dir = 0;
  double dq = 0.0;
  psimplex_price(sys, param, phaseonemethod, method, selection, info, tol, &pool, m, n, cc, cx,
                 A, At, &rowcopynnz, bkc, blc, buc, bkx, blx, bux, &extracount, extralist,
                 extramarks, phase2() ? 1 : 0, skc, skx, y1, djx1, xc, xx, y, djx, o, rowweights,
                 colweights, &q, &dq, &dir, &sbpos, &param->primalrestrictsel, &setsize, setlist,
                 setflags, setstamp, lastfactor, keyfactor, setrows.ptr ? &setrows : nullptr);
  if (q == N && forcedcount > 0 && phase2()) q = popforced(&dq, &dir);

  if (q == N) {
    // End of a phase: confirm, or tighten and look again.
    if (phase2())
      dtol = param->tols[kind];
    else
      dtol1 = param->tols[kind];
    usimplex_candclear(&pool);
    const bool fresh = lastrefresh >= iter() - 1 && lastbasischange < lastrefresh;

    const bool blocked = phase2() && info->perturbed;
    // Optimality is judged with every nonbasic value on its bound: the
    // basic values are recomputed from them first, and a point that turns
    // out infeasible goes back to the first phase.
    if (fixcount == 0 && fresh && !blocked && phase2() && snaps < kMaxSnaps && snapnonbasic()) {
      ++snaps;
      refreshexpected = true;
      refreshnow = true;
      return true;
    }
    if (fixcount == 0 && fresh && !blocked) {
      double tolout = 0.0;
      const int32_t ok = psimplex_checkdual(sys, param, info, m, n, cc, objscale, objconst, cx,
                                            A, bkc, bkx, *solsta, skc, skx, xc, xx, y, slc, suc,
                                            slx, sux, basis, xb, y1, &tolout);
      // Items priced out only in the caller's units enter next, unless the
      // caller's own basis passes the check as it stands: a basis that
      // holds to the tolerances is handed back without a pivot.
      const bool asgiven = callerbasis && iter() == entryiter;
      if (ok && phase2() && snaps < kMaxSnaps && !asgiven && collectunscaled() > 0) {
        ++snaps;
        refreshnow = true;
        return true;
      }
      if (ok || restarts > param->maxrecheck[kind]) {
        endrun(!phase2());
        return false;
      }
    }
    if (phase2())
      dtol = param->tols[kind];
    else
      dtol1 = std::min(param->tols[kind], 1e-8);
    usimplex_candclear(&pool);
    if (blocked) resetscheduled = true;
    ptol = param->tolx[kind];
    if (!resetscheduled && fixcount == 0 && restarts < param->maxrecheck[kind]) checknow = true;
    if (fixcount > 0) checkpending = true;
    refreshnow = true;
    ++restarts;
    lastverify = iter();
    if (forcelu) {
      const int32_t code = forcelu;
      forcelu = 0;
      autoswitch();
      refactor(code);
    }
    return true;
  }

  // Entering column and ratio test.
  computecolumn(q);
  const double dqin = dq;
  int32_t outcome = PSIMPLEX_UNBOUNDED, r = m;
  double step = 0.0, sstep = dq, alphanorm2 = 0.0;
  gpassed = 0, gcorr = 0.0;
  if (phase2() && dup && gw.capacity > 0)
    psimplex_groupratiotest(dup, m, cc, cx, pivtol, 0.1 * rtol, dtol, q, val(q), lo(q), up(q),
                            bk(q), bkc, blc, buc, bkx, blx, bux, skc, skx, dir, alphacount,
                            alphaval, alphaidx, basis, xb, &gw, &outcome, &r, &step, &sstep,
                            &alphanorm2, &gpassed, &gcorr);
  else
    psimplex_ratiotest(sys, A, info, m, cc, cx, ptol, phase2() ? dtol : dtol1, pivtol,
                       0.1 * rtol, cost(q), val(q), lo(q), up(q), bkc, blc, buc, bkx, blx, bux,
                       dir, alphacount, alphaval, alphaidx, bk(q), phase2() ? 2 : 0, basis, xb,
                       &outcome, &r, &step, &sstep, nullptr, 6 * static_cast<int64_t>(m) + 2,
                       ratioiw, 6 * static_cast<int64_t>(m), ratiodw, costs);
  const double phase2dq = sstep;  // c_q - c_B'alpha with the true costs
  if (!phase2()) {
    double s = 0.0;
    for (int32_t t = 0; t < alphacount; ++t) s -= c1[alphaidx[t]] * alphaval[alphaidx[t]];
    sstep = s;
  }
  if (kindlog >= 6) {
    double amax = 0.0;
    for (int32_t t = 0; t < alphacount; ++t) amax = std::max(amax, std::fabs(alphaval[alphaidx[t]]));
    if (r < m) sysenv_printf(sys, "%-20s: %-24.12e\n", "pivot(ftran)", alphaval[r]);
    sysenv_printf(sys, "%-20s: %-24.12e\n", "||aj||", amax);
    if (phase2()) {
      sysenv_printf(sys, q < m ? "skc : %d\n" : "skx : %d\n", sk(q));
      const double comp = dfresh(q);
      sysenv_printf(sys, "%-20s: %-24.12e\n", "s(select)", dqin);
      sysenv_printf(sys, "%-20s: %-24.12e\n", "s(step)", sstep);
      sysenv_printf(sys, "%-20s: %-24.12e\n", "s(comp)", comp);
      sysenv_printf(sys, "%-20s: %-24.12e\n", "cj", cost(q));
      sysenv_printf(sys, "%-20s: %-24.12e\n", "aj'y", cost(q) - comp);
    }
  }
  // Accuracy check of the selected reduced cost.
  int32_t reject = 0;
  {
    double d = dqin;
    const double comp = dfresh(q);
    const double dt = pricetol();
    if ((comp > 0) == (d > 0) && std::fabs(comp) > dt) d = comp;
    if (std::fabs(d) > 0.01) {
      const double e = std::fabs(sstep - d) / (1.0 + std::fabs(sstep));
      const int32_t k = static_cast<int32_t>(std::floor(std::log10(std::max(e, 1e-15))));
      const int32_t s = iter() - lastfactor, u = ludat_getnumupdates(o);
      if (k >= -1) {
        if (s <= 10) {
          if (u >= 11) checknow = true;
          if (u >= 21) reject = 2;
        } else {
          refreshnow = true;
          if (checknow && u >= 21) reject = 2;
        }
      } else if (k == -2) {
        if (s <= 15) {
          if (u >= 21) checknow = true;
        } else {
          refreshnow = true;
        }
      } else if (k == -3) {
        if (s <= 30) {
          if (u >= 51) checknow = true;
        } else {
          refreshnow = true;
        }
      } else if (k >= -5) {
        if (s > 100) refreshnow = true;
      } else if (k >= -7) {
        if (s > 150) refreshnow = true;
      }
    }
    const double big = std::max(std::fabs(comp), std::fabs(d));
    if (reject == 0 && big > 0.0 && std::fabs(comp - d) / big > 0.1) {
      if (lastfactor == iter()) {
        double &t = phase2() ? dtol : dtol1;
        if (t >= 10.0) ++setbacks();
        t = std::min(10 * t, 10.0);
        refreshnow = true;
        reject = 2;
      } else if (iter() - lastfactor <= 10) {
        if (q >= m) {
          if (phase2())
            djx[q - m] = comp;
          else
            djx1[q - m] = comp;
        }
        offer(q);
        reject = 1;
      } else {
        refreshnow = true;
        reject = 1;
      }
    }
    if (reject) {
      penalize(q, 100.0);
      if (q == lastreject) {
        ++setbacks();
        if (fixrounds < 5 && q >= m) fixvar(q - m);
        refreshnow = true;
        if (!phase2()) refreshexpected = true;
      }
      lastreject = q;
      if (++rejectrun >= 10) {
        ++setbacks();
        rejectrun = 0;
        reject = 2;
      }
    } else {
      rejectrun = 0;
      lastreject = -1;
      dq = d;
      if (dir == 2 || dir == -2) dir = d < 0 ? 1 : -1;
    }
  }
  if (reject) {
    clearvec(&spikecount, spikeidx, spikeval);
    if (reject == 2) refactor(14);
    return true;
  }

  if (outcome == PSIMPLEX_UNBOUNDED) {
    clearvec(&spikecount, spikeidx, spikeval);
    if (info->perturbed || iter() - lastverify > 5) {
      *solsta = SIMPLEX_SOL_UNKNOWN;
      *prosta = SIMPLEX_PRO_UNKNOWN;
      lastverify = iter();
      refreshnow = refreshexpected = true;
      if (info->perturbed) resetscheduled = true;
      return true;
    }
    if (!phase2()) {
      pivtol *= 0.1;
      if (pivtol <= 1e-12) {
        pivtol = 1e-12;
        info->resp = SIMPLEX_PIVTOL;
        *prosta = SIMPLEX_PRO_UNKNOWN;
      }
      return true;
    }
    if (pivtol > psimplex_startpivtol(param->lutolrelpiv[kind])) {
      pivtol = psimplex_startpivtol(param->lutolrelpiv[kind]);
      return true;
    }
    // The ratio test skips entries below the pivot tolerance: a ray is
    // claimed only when, in the caller's units, no bounded basic item
    // moves towards its bound. Else the tolerance drops below the largest
    // such entry and the column is tried again.
    if (const double a = rayblocker(q, dq < 0 ? 1.0 : -1.0); a > 0.0 && pivtol > 1e-12) {
      pivtol = std::max(1e-12, std::min(0.1 * pivtol, 0.5 * a));
      return true;
    }
    if (q >= N) sysenv_fatal(sys, kSrc, __LINE__, "ji is too big: %d", q);
    *prosta = SIMPLEX_PRO_DINFEAS;
    *solsta = SIMPLEX_SOL_DUALCER;
    std::fill(xc, xc + m, 0.0);
    std::fill(xx, xx + n, 0.0);
    sk(q) = SIMPLEX_SK_SB;
    const double v = dq < 0 ? 1.0 : -1.0;
    val(q) = v;
    std::fill(xb, xb + m, 0.0);
    for (int32_t t = 0; t < alphacount; ++t) xb[alphaidx[t]] = -v * alphaval[alphaidx[t]];
    usimplex_scatterbasic(sys, m, basis, xc, xx, xb);
    return false;
  }

  // Passed group breakpoints: at each, the basic member goes to the bound
  // it reached and a copy waiting at the other bound takes its position.
  // The copies share the column, so the factor stays; duals, reduced costs
  // and the row-wise copy are refreshed at the next pass.
  if (gpassed > 0) {
    for (int32_t i = 0; i < gpassed; ++i) {
      const int32_t b = gw.bporder[i], p = gw.bppos[b], kk = gw.bpmember[b], k = basis[p];
      const int32_t st = gw.bpstatus[b];
      sysenv_assert(sys, kSrc, __LINE__,
                    st == SIMPLEX_SK_LO ? simplex_haslower(bk(k)) : simplex_hasupper(bk(k)));
      sysenv_assert(sys, kSrc, __LINE__, sk(kk) != SIMPLEX_SK_BS);
      const double bv = st == SIMPLEX_SK_LO ? lo(k) : up(k);
      sk(k) = st, val(k) = bv;
      xb[p] += val(kk) - bv;
      basis[p] = kk, sk(kk) = SIMPLEX_SK_BS;
    }
    info->longsteps += gpassed, longsteps += gpassed;
    pobj += gcorr;
    refreshnow = true, rowcopyrebuild = true;
    usimplex_candclear(&pool);
  }

  const bool change = outcome == PSIMPLEX_LEAVELOWER || outcome == PSIMPLEX_LEAVEUPPER;
  const int32_t l = change ? basis[r] : N;
  const double alphar = change ? alphaval[r] : 0.0;
  int32_t lucode = 0;
  // Before the basis changes: rho = B^-T e_r, the pivot row, and the
  // auxiliary vector tau of the weights, all with the current factor (the
  // two solves together when both are due).
  double gamma = 0.0;
  const bool upweights = change && weighted();
  int32_t cnt = 0;
  if (upweights) {
    // Without branches: whether a position counts is hard to predict. The
    // right-hand side is zero on entry, and adding 0 leaves gamma as is.
    // Everything in locals: gamma is captured by the repricing below (so
    // kept in memory), and the index stores would reload the members.
    const int32_t *const ai = alphaidx, *const bs = basis;
    const double *const av = alphaval;
    double *const rh = rhs;
    int32_t *const ri = rhsidx;
    // The leaving item is marked for the sweep, which then skips position
    // r through its mark.
    int32_t *const rf = refmark;
    const int32_t lmark = rf[l];
    rf[l] = 1;
    const int32_t ac = alphacount;
    double g = 0.0;
    int32_t c = 0;
    for (int32_t t = 0; t < ac; ++t) {
      const int32_t p = ai[t];
      const double a = av[p];
      const bool take = !rf[bs[p]];
      g += take ? a * a : 0.0;
      rh[p] = take ? a : 0.0;
      ri[c] = p;
      c += take;
    }
    rf[l] = lmark;
    gamma = g, cnt = c;
    clearvec(&taucount, tauidx, tauval);
  }
  if (change) {
    clearvec(&rhocount, rhoidx, rhoval);
    if (cnt > 0) {
      sysenv_assert(sys, kSrc, __LINE__, ludat_isfactored(o));
      rhorhs[r] = 1.0;
      lubslv_rhs a{1, rhorhs, &r, &rhocount, rhoval, rhoidx, solveiw, solvedw};
      lubslv_rhs b{cnt, rhs, rhsidx, &taucount, tauval, tauidx, solveiw2, solvedw2};
      lubslv_btransparsepair(o, 1e-15, &a, &b, mark, solveiwlen, m);
    } else {
      rhs[r] = 1.0;
      rhsidx[0] = r;
      btran(1, rhs, rhsidx, &rhocount, rhoval, rhoidx);
    }
    workcount_addu64(&info->btrannz, static_cast<uint64_t>(rhocount));
    if (method != 1) formrow(rhocount, rhoval, rhoidx);
  }
  if (upweights) {
    refauxnnz += taucount;
    ++refupdates;
    ++weightresetcount;
  }
  if (change) {
    ludat_settol(o, LU_TOL_ABSPIV, pivtol);
    lucode = luupd_replacecolftran(o, r, r, spikecount, spikeval, spikeidx, updiwlen, updiw,
                                   static_cast<int32_t>(updmarklen), updmark,
                                   static_cast<int32_t>(upddwlen), upddw);
    spikecount = 0;
    if (lucode == 13) {
      // The basis stays; the entering index is kept out for a while.
      clearvec(&taucount, tauidx, tauval);
      if (fixrounds < 5 && q >= m) {
        fixvar(q - m);
      } else {
        if (setbacks() >= 1) pivtol = std::min(10 * pivtol, 1e-4);
        weight(q) = 1e15;
        if (q < m) ludat_settol(o, LU_TOL_RELPIV, std::min(1.5 * ludat_gettol(o, LU_TOL_RELPIV), 0.1));
      }
      if (q == last13index && iter() - last13iter <= 10) ++setbacks();
      last13iter = iter();
      last13index = q;
      usimplex_candclear(&pool);
      refactor(14);
      return true;
    }
    if (lucode == 9) {
      info->resp = SIMPLEX_NOMEM;
      return false;
    }
  } else {
    clearvec(&spikecount, spikeidx, spikeval);
  }
  // The step.
  psimplex_pivot(sys, param, info, method, &pool, m, ptol, step, n, bkc, blc, buc, bkx, blx, bux,
                 skc, skx, xx, xc, basis, xb, A, At, rowcopynnz, q, alphacount, alphaval,
                 alphaidx, outcome, r, &extracount, extralist, extramarks, &fixedbasic,
                 &lastprogress, At ? 1 : 0, setflags);
  if (change) {
    lastbasischange = iter();
    // The count of unconfirmed ends of a phase starts over after progress.
    if (lastprogress == iter()) restarts = 0;
  }
  pobj += step * phase2dq;
  const bool factored = ludat_isfactored(o);
  const bool ph2 = phase2();
  // After a basis change, in one sweep over the pivot row and one over
  // rho: the reduced costs (dual step theta), the pricing weights (with the
  // tau of before the change) and the offers to the pricing. The leaving
  // item ends with reduced cost dl and weight 1 + (gamma + e)/alpha_r^2.
  auto repriceafterchange = [&](double theta, double dl) {
    double *dj = ph2 ? djx : djx1;
    const int32_t lj = l >= m ? l - m : -1;
    const double e = refmark[q] ? 0.0 : 1.0;
    const double f = refmark[l] ? 0.0 : 1.0;
    const double ar2 = alphar * alphar;
    const double wl = std::min(kWeightCap, 1.0 + (gamma + e) / ar2);
    const double tol = pricetol();
    const bool restr = restricted();
    // The weights are kept exactly when the pool's keys are weighted: both
    // follow the method, and the basis changed.
    const double ef = e - f * ar2;
    if (upweights)
      restr ? repricecols<true, true>(dj, theta, dl, lj, wl, e, ef, gamma, alphar, tol)
            : repricecols<true, false>(dj, theta, dl, lj, wl, e, ef, gamma, alphar, tol);
    else
      restr ? repricecols<false, true>(dj, theta, dl, lj, wl, e, ef, gamma, alphar, tol)
            : repricecols<false, false>(dj, theta, dl, lj, wl, e, ef, gamma, alphar, tol);
    if (lj >= 0) dj[lj] = dl;
    if (upweights)
      ph2 ? repricerows<true, true>(l, wl, e, ef, gamma, alphar, tol)
          : repricerows<true, false>(l, wl, e, ef, gamma, alphar, tol);
    else
      ph2 ? repricerows<false, true>(l, wl, e, ef, gamma, alphar, tol)
          : repricerows<false, false>(l, wl, e, ef, gamma, alphar, tol);
    if (upweights) {
      weight(l) = wl;
      clearvec(&taucount, tauidx, tauval);
    }
    offer(l);
  };

  if (phase2()) {
    if (change) {
      const double theta = dq / alphar;
      for (int32_t t = 0; t < rhocount; ++t) {
        const int32_t i = rhoidx[t];
        y[i] += theta * rhoval[i];
      }
      if (method != 1) repriceafterchange(theta, -theta);
    }
  } else {
    // Phase 1: the basis change, then the changed costs.
    if (change) {
      const double theta = dq / alphar;
      for (int32_t t = 0; t < rhocount; ++t) y1[rhoidx[t]] += theta * rhoval[rhoidx[t]];
      // The leaving item drops its phase-one cost as it turns nonbasic:
      // -a_l'y1 after the dual step is -(c1[r] + theta).
      if (method != 1) repriceafterchange(theta, -theta - c1[r]);
    }
    // Changed phase-1 costs as a sparse right-hand side (alphamark lists it).
    int32_t cnt = 0;
    auto addcost = [&](int32_t p, double delta) {
      if (delta == 0.0) return;
      if (!alphamark[p]) alphamark[p] = 1, rhsidx[cnt++] = p;
      rhs[p] += delta;
    };
    auto setinf = [&](int32_t p, bool inf) {
      if (inf && !infmark[p]) {
        inflist[numpbi++] = p;
        infmark[p] = numpbi;
      } else if (!inf && infmark[p]) {
        const int32_t s = infmark[p] - 1;
        infmark[p] = 0;
        inflist[s] = inflist[--numpbi];
        if (s < numpbi) infmark[inflist[s]] = s + 1;
      }
    };
    for (int32_t t = 0; t < alphacount; ++t) {
      const int32_t p = alphaidx[t];
      double cp;
      violation(p, ptol, &cp);
      setinf(p, cp != 0.0);
      const double newc = (phaseonemethod == 2 && p != target) ? 0.0 : cp;
      // After the dual step the entering index holds position r at cost 0.
      const double oldc = (change && p == r) ? 0.0 : c1[p];
      c1[p] = newc;
      addcost(p, newc - oldc);
    }
    if (phaseonemethod == 2 && (target < 0 || !infmark[target]) && numpbi > 0) {
      int32_t best = -1;
      double bestv = 0.0;
      for (int32_t s = 0; s < numpbi; ++s) {
        double cp;
        const double v = violation(inflist[s], ptol, &cp);
        if (v > bestv) bestv = v, best = inflist[s];
      }
      if (best >= 0) {
        target = best;
        double cp;
        violation(target, ptol, &cp);
        addcost(target, cp - c1[target]);
        c1[target] = cp;
      }
    }
    for (int32_t t = 0; t < cnt; ++t) alphamark[rhsidx[t]] = 0;
    // Summed in a local: the stores into the member would make every step
    // reload what violation() reads.
    double sum = 0.0;
    for (int32_t s = 0; s < numpbi; ++s) {
      double cp;
      sum += violation(inflist[s], ptol, &cp);
    }
    sumpbi = sum;
    if (cnt > 0 && factored) {
      clearvec(&taucount, tauidx, tauval);
      // Drop entries that cancelled.
      int32_t k = 0;
      for (int32_t t = 0; t < cnt; ++t)
        if (rhs[rhsidx[t]] != 0.0) rhsidx[k++] = rhsidx[t];
      if (k > 0) {
        btran(k, rhs, rhsidx, &taucount, tauval, tauidx);
        for (int32_t t = 0; t < taucount; ++t) y1[tauidx[t]] += tauval[tauidx[t]];
        if (method != 1) {
          formrow(taucount, tauval, tauidx);
          if (l >= m && l < N && !rowmarks[l - m]) djx1[l - m] -= coldot(l - m, tauval);
          const double tol = pricetol();
          const bool keyw = weighted(), restr = restricted();
          for (int32_t t = 0; t < taucount; ++t) offerrow(tauidx[t], tol, keyw, false);
          for (int32_t t = 0; t < rowcount; ++t) {
            const int32_t j = rowidx[t];
            if (skx[j] != SIMPLEX_SK_BS) djx1[j] -= rowvals[j];
            offercol(j, djx1, tol, keyw, restr);
          }
          if (l < N) offer(l);
        }
        clearvec(&taucount, tauidx, tauval);
      }
    } else {
      for (int32_t t = 0; t < cnt; ++t) rhs[rhsidx[t]] = 0.0;
      if (cnt > 0) refreshnow = true;
    }
    if (sumpbi <= param->tolx[kind]) {
      if (kindlog >= 6) {
        sysenv_printf(sys, "Recompute yb because solution got feasible\n");
        sysenv_printf(sys, "%-20s: %-24.12e %-20s: %d \n", "sumpbi", sumpbi, "numbi", numpbi);
      }
      refreshnow = true;
      if (sumpbi >= ptol) ptol = param->tolx[kind];
    }
  }

  clearvec(&rhocount, rhoidx, rhoval);

  // LU response, forced refactorizations and setbacks.
  if (lucode == 23) forcelu = 14;
  if (lucode == 14 || !factored || luupd_needrefactor(o)) forcelu = 14;
  if (phase2() || phaseonemethod == 1) {
    if (!trackerstarted) {
      usimplex_setbackinit(sys, &tracker, iter(), sumpbi, -pobj);
      trackerstarted = true;
    } else if (usimplex_setbackcheck(sys, &tracker, iter(), sumpbi, -pobj) == SIMPLEX_SETBACK) {
      ++setbacks();
      if (iter() - lastresetsched > 1) {
        ludat_settol(o, LU_TOL_RELPIV, std::min(1.5 * ludat_gettol(o, LU_TOL_RELPIV), 0.1));
        forcelu = 14;
        refreshexpected = true;
      }
    }
  }
  if (checknow) forcelu = 14;
  if (forcelu) {
    const int32_t code = forcelu;
    forcelu = 0;
    autoswitch();
    refactor(code);
  }
  ++iter();
  if (!phase2()) ++info->kindcount[kind].infiter;
  if (iter() >= param->maxiter[kind]) info->resp = SIMPLEX_MAXITER;
  // Tail.
  if (phase2() && iter() >= std::max(20.0, 0.8 * param->maxiter[kind]) && info->perturbed)
    resetscheduled = true;
  if (trackerstarted && setbacks() > param->maxsetbacks[kind]) {
    info->resp = SIMPLEX_SETBACKS;
    *solsta = SIMPLEX_SOL_UNKNOWN;
    *prosta = SIMPLEX_PRO_UNKNOWN;
    if (param->loglevel) sysenv_printf(sys, "Too many (%d) bad events\n", setbacks());
  }
  for (int32_t t = 0; t < rowcount; ++t) rowmarks[rowidx[t]] = 0, rowvals[rowidx[t]] = 0.0;
  rowcount = 0;
  return true;
}

void Loop::epilogue() {
  if (At) spmat_transpose(const_cast<spmat *>(A), nullptr, 0, 0, &At);
  usimplex_scatterbasic(sys, m, basis, xc, xx, xb);
  usimplex_candclear(&pool);
  auto placenonbasic = [&]() {
    for (int32_t k = 0; k < N; ++k) {
      const int32_t s = sk(k);
      if (s == SIMPLEX_SK_LO || s == SIMPLEX_SK_FX)
        val(k) = lo(k);
      else if (s == SIMPLEX_SK_UP)
        val(k) = up(k);
    }
  };
  const bool ray = *solsta == SIMPLEX_SOL_DUALCER;
  if (!ray) placenonbasic();
  release();
  std::memcpy(blc, eblc, sizeof(double) * m);
  std::memcpy(buc, ebuc, sizeof(double) * m);
  std::memcpy(blx, eblx, sizeof(double) * n);
  std::memcpy(bux, ebux, sizeof(double) * n);
  if (info->perturbed && !ray) {
    placenonbasic();
    if (ludat_isfactored(o)) {
      computexbnow(0.01 * ptol);
    } else {
      *solsta = SIMPLEX_SOL_UNKNOWN;
    }
    const int32_t resp = info->resp;
    if ((resp == 0 || resp == 4 || resp == 15) &&
        (*solsta == SIMPLEX_SOL_OPTIMAL || *solsta == SIMPLEX_SOL_PFEAS)) {
      double worst = 0.0;
      for (int32_t p = 0; p < m; ++p) {
        double cp;
        worst = std::max(worst, violation(p, ptol, &cp));
      }
      if (worst < ptol) {
        info->perturbed = 0;
      } else if (*solsta == SIMPLEX_SOL_OPTIMAL) {
        *solsta = SIMPLEX_SOL_DFEAS;
        *prosta = SIMPLEX_PRO_DFEAS;
        if (resp != 0) info->perturbed = 0;
      } else {
        *solsta = SIMPLEX_SOL_UNKNOWN;
        *prosta = SIMPLEX_PRO_UNKNOWN;
        info->perturbed = 0;
      }
    }
  }
  const int32_t resp = info->resp;
  const bool early = resp == SIMPLEX_MAXITER || resp == SIMPLEX_STOPPED || resp == SIMPLEX_INTERNAL;
  if (early && *solsta != SIMPLEX_SOL_OPTIMAL && *solsta != SIMPLEX_SOL_PRIMCER && !ray) {
    double z = pobj / objscale;
    if (info->negobj) z = -z;
    info->primobj = z;
    info->primfeas = sumpbi;
    usimplex_scatterbasic(sys, m, basis, xc, xx, xb);
    for (int32_t i = 0; i < m; ++i) slc[i] = std::max(y[i], 0.0), suc[i] = std::max(-y[i], 0.0);
    for (int32_t j = 0; j < n; ++j) {
      const double d = skx[j] == SIMPLEX_SK_BS ? 0.0 : cx[j] - coldot(j, y);
      slx[j] = std::max(d, 0.0);
      sux[j] = std::max(-d, 0.0);
    }
    placenonbasic();
    if (*solsta == SIMPLEX_SOL_PFEAS) {
      double worst = 0.0;
      for (int32_t i = 0; i < m; ++i) rhs[i] = xc[i];
      for (int32_t j = 0; j < n; ++j)
        for (int64_t k = A->ptrb[j]; k < A->ptre[j]; ++k) rhs[A->sub[k]] -= A->val[k] * xx[j];
      for (int32_t i = 0; i < m; ++i) worst = std::max(worst, std::fabs(rhs[i])), rhs[i] = 0.0;
      if (worst > 100 * ptol) *solsta = SIMPLEX_SOL_UNKNOWN, *prosta = SIMPLEX_PRO_UNKNOWN;
    }
  } else if (!ray) {
    placenonbasic();
  }
  if (farkas) {
    const bool cert = *solsta == SIMPLEX_SOL_UNKNOWN || *solsta == SIMPLEX_SOL_PRIMCER;
    for (int32_t i = 0; i < m; ++i) farkas[i] = cert ? y1[i] : 0.0;
  }
}

}  // namespace

int32_t psimplex_iterate(sysenv *sys, const simplex_param *param, simplex_info *info,
                         int32_t numcon, int32_t numvar, const double *rowscale, double objscale,
                         double objconst, const double *colscale, const double *cc,
                         const double *cx, const spmat *A, spmat *At, const int32_t *bkc,
                         double *blc, double *buc, int32_t *bkx, double *blx, double *bux,
                         int32_t *prosta, int32_t *solsta, int32_t *skc, int32_t *skx,
                         double *xc, double *xx, double *y, double *farkas, double *slc,
                         double *suc, double *slx, double *sux, int32_t *basis, double *xb,
                         int32_t targetidx, int32_t targetpos, double *rowweights,
                         double *colweights, lu *o, const void *dupvec, void *cbhandle,
                         simplex_progressfn callback, int64_t iwsize1, int32_t *iws1,
                         int64_t iwsize2, int32_t *iws2, int64_t dwsize1, double *dws1,
                         int64_t dwsize2, double *dws2) {
  sysenv_assert(sys, kSrc, __LINE__, numcon >= 1);
  Loop L{};
  L.sys = sys, L.param = param, L.info = info, L.m = numcon, L.n = numvar;
  L.N = numcon + numvar, L.kind = info->curkind;
  L.rowscale = rowscale, L.colscale = colscale, L.objscale = objscale, L.objconst = objconst;
  L.cc = cc, L.cx = cx, L.A = A, L.At = At, L.bkc = bkc, L.blc = blc, L.buc = buc;
  L.bkx = bkx, L.blx = blx, L.bux = bux, L.prosta = prosta, L.solsta = solsta;
  L.skc = skc, L.skx = skx, L.xc = xc, L.xx = xx, L.y = y, L.farkas = farkas;
  L.slc = slc, L.suc = suc, L.slx = slx, L.sux = sux, L.basis = basis, L.xb = xb;
  L.rowweights = rowweights, L.colweights = colweights, L.o = o;
  L.cbhandle = cbhandle, L.callback = callback;
  const int32_t kind = L.kind;
  const int32_t m = numcon, n = numvar;

  // Entry.
  simplex_param *mut = const_cast<simplex_param *>(param);
  if (info->nohotstart) {
    mut->hotstart = 0;
    info->nohotstart = 0;
  }
  const bool hot = param->hotstart != 0;
  const double tols = param->tols[kind];
  L.dtol = L.dtol1 = std::min(100 * tols, 10.0);
  L.ptol = std::min(param->tolx[kind], 1e-8);
  L.pivtol = psimplex_startpivtol(param->lutolrelpiv[kind]);
  auto freeown = [&]() {
    if (L.ownint) sysenv_free(sys, kSrc, __LINE__, L.ownint);
    if (L.owndbl) sysenv_free(sys, kSrc, __LINE__, L.owndbl);
    if (L.setrows.ptr) sysenv_free(sys, kSrc, __LINE__, L.setrows.ptr);
    if (L.setrows.sub) sysenv_free(sys, kSrc, __LINE__, L.setrows.sub);
    if (L.setrows.val) sysenv_free(sys, kSrc, __LINE__, L.setrows.val);
    if (L.setrows.order) sysenv_free(sys, kSrc, __LINE__, L.setrows.order);
  };
  if (!L.carve(iwsize1, iws1, iwsize2, iws2, dwsize1, dws1, dwsize2, dws2)) {
    freeown();
    info->resp = SIMPLEX_NOMEM;
    return 0;
  }
  // The restricted set row by row, for the pivot rows over it.
  if (At && !L.allocsetrows()) {
    freeown();
    info->resp = SIMPLEX_NOMEM;
    return 0;
  }
  // The grouped ratio test's arrays, when groups are given.
  const auto *dv = static_cast<const usimplex_dupvec *>(dupvec);
  void *gblock = nullptr;
  if (dv && dv->total > 0) {
    const int64_t cap = 2 * static_cast<int64_t>(dv->total) + numcon;
    gblock = sysenv_calloc(sys, kSrc, __LINE__, static_cast<size_t>(cap),
                           2 * sizeof(double) + 6 * sizeof(int32_t));
    if (!gblock) {
      freeown();
      info->resp = SIMPLEX_NOMEM;
      return 0;
    }
    double *dp = static_cast<double *>(gblock);
    int32_t *ip = reinterpret_cast<int32_t *>(dp + 2 * cap);
    L.dup = dv;
    L.gw = psimplex_groupwork{static_cast<int32_t>(cap), dp, ip, ip + cap, ip + 2 * cap,
                              ip + 3 * cap, ip + 4 * cap, ip + 5 * cap, dp + cap};
  }
  auto freegroup = [&]() {
    if (gblock) sysenv_free(sys, kSrc, __LINE__, gblock);
  };
  if (hot) {
    double s1 = 0.0, s2 = 0.0;
    for (int32_t p = 0; p < m; ++p) {
      double cp;
      s1 += L.violation(p, L.ptol, &cp);
      s2 += L.violation(p, param->tolx[kind], &cp);
    }
    if (s1 > 0.0 && s2 == 0.0) L.ptol = param->tolx[kind];
  }
  const bool skip = L.iter() >= param->maxiter[kind];
  if (skip) info->resp = SIMPLEX_MAXITER;
  std::memcpy(L.eblc, blc, sizeof(double) * m);
  std::memcpy(L.ebuc, buc, sizeof(double) * m);
  std::memcpy(L.eblx, blx, sizeof(double) * n);
  std::memcpy(L.ebux, bux, sizeof(double) * n);
  std::memcpy(L.costs, cc, sizeof(double) * m);
  std::memcpy(L.costs + m, cx, sizeof(double) * n);
  for (int32_t k = 0; k < L.N; ++k) L.setkeyfactor(k);
  L.choosemethod(hot);
  usimplex_candinit(0, 0, L.N, 0, L.poollist, L.poolmark, L.poolscore, &L.pool);
  L.refinterval = std::max(10000, m / 10);
  usimplex_scatterbasic(sys, m, basis, xc, xx, xb);
  double z = 0.0;
  for (int32_t i = 0; i < m; ++i) z += cc[i] * xc[i];
  for (int32_t j = 0; j < n; ++j) z += cx[j] * xx[j];
  L.pobj = z;
  L.rtol = param->degen ? 0.1 * L.ptol : 0.001 * L.ptol;
  if (param->degen && info->perturbok && L.iter() < param->maxiter[kind] - 40) {
    L.plevel = (!hot && param->degen != 4) ? 3 : (info->wideproblem == 2 ? 1 : 2);
    if (!hot) L.initperturb();
  } else {
    info->perturbok = 0;
  }
  L.pobj += objconst;
  std::fill(rowweights, rowweights + m, 0.98);
  std::fill(colweights, colweights + n, 0.98);
  if (info->resp == 0) ludat_getupdatestats(o, &info->luupdstat[0], &info->luupdstat[1]);
  L.R = m < 5000 ? 500 : m / 10;
  L.refreshnow = true;
  L.target = (targetpos >= 0 && targetpos < m && basis[targetpos] == targetidx) ? targetpos : -1;
  L.lastfactor = L.iter();
  L.entryiter = L.iter();
  L.callerbasis = hot;
  for (const simplex_kindcount &c : info->kindcount) L.callerbasis = L.callerbasis && c.iter == 0;
  for (int32_t t = 0; t < m; ++t)
    if (basis[t] < m && bkc[basis[t]] == SIMPLEX_BK_FX) ++L.fixedbasic;
  if (!skip) L.run();
  L.epilogue();
  freeown();
  freegroup();
  return L.longsteps;
}
