/*
 * Turns a starting point into counts and sums of primal and dual violations, then uses them to
 * decide how a simplex run is set up. Small helpers repair status keys and add violations to a
 * simplex_startmeasure, which simplex_warmflags and simplex_pickvariant later read.
 * simplex_chooseoptimizer takes its own measure, from a factored basis when it can get one and
 * otherwise from cheaper estimates, and passes it to simplex_pickvariant. The dualization choice
 * takes two steps: when simplex_dualizeprecheck returns 2, the sizes go to simplex_dualizeverdict.
 * Several functions change param or info as well as returning a value, so the order of calls
 * matters.
 */
#include "simplex/simplexchoice.h"

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "lu/ludat.h"
#include "simplex/bsimplex.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexfac.h"
#include "simplex/usimplexrep.h"
#include "simplex/usimplexval.h"

static const char *const kSrc = "src/simplex/simplexchoice";

namespace {

// A NaN violation leaves the maximum as it is.
void raise(double *mx, double v) {
  if (v > *mx) *mx = v;
}

// Primal violation of x beyond tol, or 0.
double pviol(int32_t bk, double bl, double bu, double x, double tol) {
  // The whole violation is returned, not the excess over tol: with tol 1e-6, a value 0.5 past its
  // bound gives 0.5.
  const double v = simplex_boundviol(bk, x, bl, bu);
  return v > tol ? v : 0.0;
}

void addp(simplex_startmeasure *ms, double v) {
  // Written as a negated test so that NaN is dropped together with 0; pcount therefore counts real
  // violations and can be tested against 0.
  if (!(v > 0.0)) return;
  ++ms->pcount;
  ms->psum += v;
  raise(&ms->pmax, v);
}

// Has no test of its own, unlike addp: callers compare with tols first, and a call with a tiny v
// would still raise dcount.
void addd(simplex_startmeasure *ms, double v) {
  ++ms->dcount;
  ms->dsum += v;
  raise(&ms->dmax, v);
}

// First key repair of a given point: keys the bound key cannot have are
// reset and placed by the value.
void repairkey(int32_t bk, double bl, double bu, double tolx, bool variable, int32_t *sk,
               double *x) {
  // A fixed entry that is not basic ends on a bound whatever its value was. UN is renamed to FX;
  // LO, UP and SB keep their names.
  if (bk == SIMPLEX_BK_FX) {
    if (*sk == SIMPLEX_SK_BS) return;
    *x = bu;
    if (*sk == SIMPLEX_SK_UN) {
      *sk = SIMPLEX_SK_FX;
      *x = bl;
    }
    return;
  }
  // A key survives here if its bound exists, and the value then moves onto that bound. A key
  // without its bound, such as UP on an entry with just a lower bound, falls through to UN and is
  // placed by value below.
  if (*sk == SIMPLEX_SK_UP && (bk == SIMPLEX_BK_UP || bk == SIMPLEX_BK_RA)) {
    *x = bu;
  } else if (*sk == SIMPLEX_SK_LO && (bk == SIMPLEX_BK_LO || bk == SIMPLEX_BK_RA)) {
    *x = bl;
  } else if (*sk != SIMPLEX_SK_BS && *sk != SIMPLEX_SK_SB) {
    *sk = SIMPLEX_SK_UN;
  }
  // Basic and superbasic entries leave here with their value untouched, as do those just put on a
  // bound.
  if (*sk != SIMPLEX_SK_UN) return;
  *sk = SIMPLEX_SK_SB;
  // The lower bound is tried first, so a range narrower than tolx goes to LO. For bounds 0 and 10,
  // x = -3 becomes LO at 0, x = 12 becomes UP at 10, and x = 4 stays superbasic at 4.
  if ((bk == SIMPLEX_BK_LO || bk == SIMPLEX_BK_RA) && *x <= bl + tolx) {
    *sk = SIMPLEX_SK_LO;
    *x = bl;
  } else if ((bk == SIMPLEX_BK_RA || bk == SIMPLEX_BK_UP) &&
             (variable ? *x > bu - tolx : *x >= bu - tolx)) {
    *sk = SIMPLEX_SK_UP;
    *x = bu;
  }
}

// Dual sign violations of a reduced cost d by bound key and status.
void dualviol(int32_t bk, int32_t sk, double d, double tols, simplex_startmeasure *ms) {
  // A lower-bounded entry needs d >= 0, an upper-bounded one d <= 0 and a free one d = 0, each
  // within tols. Ranged and fixed entries accept either sign, so neither flag is set for them.
  const bool lo = bk == SIMPLEX_BK_LO || bk == SIMPLEX_BK_FR;
  const bool up = bk == SIMPLEX_BK_UP || bk == SIMPLEX_BK_FR;
  if (lo && d < -tols) addd(ms, -d);
  if (up && d > tols) addd(ms, d);
  if (sk == SIMPLEX_SK_BS) {
    if (lo && d < -tols) addd(ms, -d);
    if (up && d > tols) addd(ms, d);
    if (std::fabs(d) > tols) ++ms->nbasicd;
  }
}

// Keeps l - u equal to d with at most one part nonzero: d = -3 gives l = 0 and u = 3. d is passed
// by value, so a caller may pass the same slot as both input and output.
void split(double d, double *l, double *u) {
  *l = d >= 0.0 ? d : 0.0;
  *u = d >= 0.0 ? 0.0 : -d;
}

// Bound duals that contradict the status: the measure of a basis.
void contradict(int32_t bk, int32_t sk, double l, double u, double tols,
                simplex_startmeasure *ms) {
  // For a basic entry a bound dual counts when the bound it belongs to does not exist. A dual on
  // an existing bound is left out here.
  if (sk == SIMPLEX_SK_BS) {
    if (l > tols && !simplex_haslower(bk)) addd(ms, l);
    if (u > tols && !simplex_hasupper(bk)) addd(ms, u);
    return;
  }
  if (sk == SIMPLEX_SK_LO && u > tols) addd(ms, u);
  if (sk == SIMPLEX_SK_UP && l > tols) addd(ms, l);
  // An entry that rests on no bound should have both duals at zero, so either one above tols
  // counts.
  if (sk == SIMPLEX_SK_SB || sk == SIMPLEX_SK_UN) {
    if (l > tols) addd(ms, l);
    if (u > tols) addd(ms, u);
  }
}

// The dual measure of a starting basis by position: a basic entry as in
// contradict(); a nonbasic one by its bound key (an entry of a ranged or
// fixed one adds nothing).
void basisdual(int32_t bk, int32_t sk, double l, double u, double tols,
               simplex_startmeasure *ms) {
  if (sk == SIMPLEX_SK_BS) {
    contradict(bk, sk, l, u, tols, ms);
    return;
  }
  // The status is ignored from here on, which lets the slack-basis estimate pass UN for every
  // variable without first choosing real keys.
  const bool lo = bk == SIMPLEX_BK_LO || bk == SIMPLEX_BK_FR;
  const bool up = bk == SIMPLEX_BK_UP || bk == SIMPLEX_BK_FR;
  if (lo && u > tols) addd(ms, u);
  if (up && l > tols) addd(ms, l);
}

// Second key repair, with a factored basis: keys are made to agree with
// the bound keys and nonbasic values sit on the bounds their keys name.
void repairkey2(int32_t bk, double bl, double bu, double tolx, int32_t *sk, double *x) {
  // A free entry has no bound to rest on, so it becomes superbasic and keeps its current value.
  if (bk == SIMPLEX_BK_FR && *sk != SIMPLEX_SK_BS) {
    *sk = SIMPLEX_SK_SB;
    return;
  }
  if (*sk == SIMPLEX_SK_FX && bk == SIMPLEX_BK_FX) {
    *x = bl;
  } else if (*sk == SIMPLEX_SK_UP && simplex_hasupper(bk)) {
    *x = bu;
  } else if (*sk == SIMPLEX_SK_LO && simplex_haslower(bk)) {
    *x = bl;
  } else if (*sk != SIMPLEX_SK_BS && *sk != SIMPLEX_SK_SB) {
    *sk = SIMPLEX_SK_UN;
    // Reached when the key names a bound the entry lacks, or no bound at all. A value at or
    // outside a bound, within tolx, is pulled onto it, with the lower bound tested first.
    if (simplex_haslower(bk) && *x < bl + tolx) {
      *sk = SIMPLEX_SK_LO;
      *x = bl;
    } else if (simplex_hasupper(bk) && *x > bu - tolx) {
      *sk = SIMPLEX_SK_UP;
      *x = bu;
    } else {
      // Between its bounds: a superbasic entry.
      *sk = SIMPLEX_SK_SB;
    }
  }
}

// Lower-bounded, ranged and fixed entries take bl. For a free entry 0 is used because neither
// bound is usable.
double boundvalue(int32_t bk, double bl, double bu) {
  if (bk == SIMPLEX_BK_UP) return bu;
  if (bk == SIMPLEX_BK_FR) return 0.0;
  return bl;
}

}  // namespace

// Rows must come before columns: the column loop needs the complete y for its reduced costs and
// adds its products to a resid the row loop has started. The keys and values are changed in place,
// so the measures describe the repaired point.
void simplex_analysestart(sysenv *, simplex_param *param, int32_t m, int32_t n,
                          const double *cc, const double *c, const spmat *A, const int32_t *bkc,
                          const double *blc, const double *buc, const int32_t *bkx,
                          const double *blx, const double *bux, int32_t *skc, int32_t *skx,
                          double *xc, double *xx, double *y, double *slc, double *suc,
                          double *slx, double *sux, double *resid, simplex_startmeasure *ms) {
  *ms = simplex_startmeasure{};
  const double tolx = param->tolx[0], tols = param->tols[0];
  const bool repair =
      param->optimizer != 3 && (param->hotstart != 5 || param->hotstartsk != 0);
  for (int32_t i = 0; i < m; ++i) {
    // Chosen so that cc + y gives back slc - suc, the row's reduced cost. With slc = 2, suc = 0
    // and cc = 0.5, y is 1.5. Both y and d must be taken before split overwrites the two duals.
    y[i] = slc[i] - suc[i] - cc[i];
    const double d = slc[i] - suc[i];
    if (repair) repairkey(bkc[i], blc[i], buc[i], tolx, false, &skc[i], &xc[i]);
    split(d, &slc[i], &suc[i]);
    // Starts the residual from the repaired xc, so it has to follow repairkey; the column loop
    // then adds A xx.
    resid[i] = -xc[i];
    addp(ms, pviol(bkc[i], blc[i], buc[i], xc[i], tolx));
    dualviol(bkc[i], skc[i], d, tols, ms);
    // A free superbasic at zero is not counted, since it sits where a nonbasic free entry would.
    if (skc[i] == SIMPLEX_SK_SB && !(bkc[i] == SIMPLEX_BK_FR && std::fabs(xc[i]) <= tolx))
      ++ms->nsuperbasic;
  }
  for (int32_t j = 0; j < n; ++j) {
    const double d = c[j] - spmat_dotvec(A, j, y);
    if (repair) repairkey(bkx[j], blx[j], bux[j], tolx, true, &skx[j], &xx[j]);
    split(d, &slx[j], &sux[j]);
    if (xx[j] != 0.0) spmat_axpyvec(A, j, resid, xx[j]);
    addp(ms, pviol(bkx[j], blx[j], bux[j], xx[j], tolx));
    dualviol(bkx[j], skx[j], d, tols, ms);
    if (skx[j] == SIMPLEX_SK_SB && !(bkx[j] == SIMPLEX_BK_FR && std::fabs(xx[j]) <= tolx))
      ++ms->nsuperbasic;
  }
  for (int32_t i = 0; i < m; ++i) {
    const double r = std::fabs(resid[i]);
    // rsum takes just the residuals above tolx, so it stays exactly 0 for rows that agree within
    // tolerance, and simplex_warmflags relies on that exact 0. rmax also sees the small ones.
    if (r > tolx) ms->rsum += r;
    raise(&ms->rmax, r);
  }
  param->nonsingular = 1;
}

void simplex_warmflags(const simplex_param *param, simplex_info *info, int32_t solsta,
                       int32_t presolveon, const simplex_startmeasure *ms, int32_t flags[4]) {
  flags[0] = flags[1] = flags[2] = flags[3] = 0;
  const int32_t hs = param->hotstart;
  // A start that already carries an optimal solution or a certificate leaves with all flags 0 and
  // info->presolved unchanged.
  if (solsta == SIMPLEX_SOL_OPTIMAL || solsta == SIMPLEX_SOL_PRIMCER ||
      solsta == SIMPLEX_SOL_DUALCER)
    return;
  if ((hs >= 7 && hs <= 9) || !presolveon) return;
  // Set before the hotstart range is tested, so a cold start with presolve on is marked too
  // although it carries nothing.
  info->presolved = 1;
  if (hs < 1 || hs > 6) return;
  bool primal = false, dual = false;
  const bool dualok = hs == 1 || hs == 5 || hs == 6;
  if (param->optimizer == 2) {
    dual = true;
  } else if (param->optimizer == 1) {
    primal = true;
  } else if (param->optimizer == 0 && hs == 6) {
    // Rows that do not match the variables make the primal point unreliable, so the dual part
    // alone is carried, whatever the other measures say.
    if (ms->rsum != 0.0) {  // NaN too
      dual = true;
    } else if (ms->dcount == 0) {
      // Being ahead in both count and sum settles it for the primal; a split result goes on to the
      // products below.
      primal = dual = true;
    } else if (ms->pcount < ms->dcount && ms->psum < ms->dsum) {
      primal = true;
    } else {
      // The products weigh size and number together. With psum 1, pcount 10, dsum 3 and dcount 2,
      // P is 10 and D is 6, so the dual is ahead but not by a factor of 10. The superbasic and
      // basic-dual counts then decide: 0 and 5 give primal, as 10 * 0 < 5.
      const double P = ms->psum * ms->pcount, D = ms->dsum * ms->dcount;
      if (ms->psum > ms->dsum && ms->pcount > ms->dcount)
        dual = true;
      else if (D <= P)
        (10.0 * D <= P || !(10 * ms->nsuperbasic < ms->nbasicd) ? dual : primal) = true;
      else
        (10.0 * P <= D || ms->nsuperbasic <= 10 * ms->nbasicd ? primal : dual) = true;
    }
  } else if (hs == 1 || hs == 4 || (hs == 6 && param->optimizer == 3)) {
    // Hotstart 4 ends with the primal part alone, because dualok is false for it; 1 and 6 carry
    // both.
    primal = true;
    dual = dualok;
  } else if (hs == 5) {
    dual = true;
  }
  const double tolx = param->tolx[0];
  if (primal) {
    flags[0] = 1;
    // Keeping is stricter than updating: both the largest residual and the largest bound violation
    // must be below 100 tolx, which is 1e-4 for a tolx of 1e-6.
    flags[2] = ms->rmax < 100.0 * tolx && ms->pmax < 100.0 * tolx;
  }
  if (dual) {
    flags[1] = 1;
    flags[3] = 0.0 < 100.0 * tolx && ms->dmax < 100.0 * tolx;
  }
}

int32_t simplex_compressrule(simplex_param *param, int32_t presolveon, int32_t m, int32_t n,
                             const spmat *A, const int32_t *bkc, const int32_t *skc,
                             const int32_t *bkx, const int32_t *skx, int32_t *allfixed,
                             int32_t *dropfree) {
  *allfixed = *dropfree = 0;
  if (param->compress == 0) return 0;
  // No starting basis has to be preserved on this path, so everything may be dropped and the
  // counts are not needed.
  if (param->hotstart == 0 || presolveon) {
    *allfixed = *dropfree = 1;
    return 1;
  }
  // Cleared first and set again only if the rule passes. A rejected hot start therefore leaves
  // compress at 0, and a later call with the same param returns 0 at once.
  param->compress = 0;
  int32_t nfree = 0, nfreenb = 0, nfixed = 0;
  int64_t s = 0;
  for (int32_t i = 0; i < m; ++i)
    if (bkc[i] == SIMPLEX_BK_FR) {
      ++nfree;
      // One nonbasic free row is enough to rule out dropping free rows below.
      if (skc[i] != SIMPLEX_SK_BS) ++nfreenb;
    }
  for (int32_t j = 0; j < n; ++j)
    if (bkx[j] == SIMPLEX_BK_FX) {
      ++nfixed;
      // s adds up the matrix entries in the columns of fixed basic variables. It stays 0 if there
      // are none or their columns are empty.
      if (skx[j] == SIMPLEX_SK_BS) s += A->ptre[j] - A->ptrb[j];
    }
  // With 100 rows, 6 free ones pass the 5 percent test and 5 do not, and all of them must be
  // basic. The second alternative needs room for at least 101 iterations. The size tests guard the
  // divisions.
  const bool use =
      (m > 0 && static_cast<double>(nfree) / m > 0.05 && nfreenb == 0) ||
      (param->maxiter[0] >= 101 && ((n > 0 && static_cast<double>(nfixed) / n > 0.05) || s > 0));
  if (!use) return 0;
  param->compress = 1;
  // A nonzero hotstartsk leaves both flags at 0, so compression runs without those two reductions.
  if (param->hotstartsk == 0) {
    *allfixed = s > 0;
    *dropfree = s > 0 && nfreenb == 0;
  }
  return 1;
}

int32_t simplex_dualizeprecheck(const simplex_param *param, int32_t m, int32_t n, int32_t *opt) {
  int32_t o = param->optimizer;
  // Exchanges 1 and 2; other optimizer values pass unchanged. *opt is written before any return,
  // so the caller can use it whatever the answer.
  if (param->switchoptimizer != 0 && (o == 1 || o == 2)) o = 3 - o;
  *opt = o;
  if (param->solveform == 1 || m == 0 || n == 0) return 0;
  if (param->switchoptimizer == 0) {
    // A forced dual form is answered before the cut and iteration limits, which therefore restrict
    // just the automatic choice.
    if (param->solveform == 2) return 1;
    if (param->lowerobjcutfinite && o == 2) return 0;
    if (param->maxiter[0] < 1000) return 0;
    if (param->upperobjcutfinite && o == 1) return 0;
    return param->solveform == 0 ? 2 : 0;
  }
  if (param->maxiter[0] < 1000) return param->solveform == 2 ? 1 : 0;
  if (param->solveform == 0) return 2;
  return param->solveform == 2 ? 1 : 0;
}

int32_t simplex_dualizeverdict(const simplex_param *param, simplex_info *info, int32_t opt,
                               int32_t m, int32_t n, int32_t md, int32_t nd, int32_t nfix) {
  const int32_t hs = param->hotstart;
  bool rule7 = hs == 0 || hs == 9;
  if (!rule7) {
    // These hot starts match the optimizer that would run, so the primal form is kept and the
    // sizes are not looked at.
    if ((opt == 1 && (hs == 2 || hs == 4)) || (opt == 2 && (hs == 3 || hs == 5))) {
      info->dualchoice = 0;
      return 0;
    }
  }
  const double M = m, N = n, MD = md, ND = nd;
  if (rule7) {
    // r and q compare the dual's rows and columns with the primal's, leaving fixed variables out
    // of q. The floor of 1 avoids division by zero.
    const double r = MD / std::max(M, 1.0), q = ND / std::max(N - nfix, 1.0);
    if (MD >= 0.7 * M && ND >= 0.7 * N) {
      info->dualchoice = 0;
      return 0;
    }
    if (MD <= 0.7 * M && ND <= 0.7 * N) {
      info->dualchoice = 1;
      return 1;
    }
    // The rows shrink but the columns do not. For m = 100, md = 65, n = 50 and no fixed variables,
    // nd = 90 gives q = 1.8 and dualizes, while nd = 110 gives q = 2.2 and keeps the primal form.
    if (r < 0.7) {
      if (r <= 0.6 || q <= 2.0) {
        info->dualchoice = 1;
        return 1;
      }
      info->dualchoice = 0;
      return 0;
    }
    const double s = M / std::max(MD, 1.0);
    const double u = (N - nfix) / std::max(ND, 1.0);
    // Now the columns shrink and the rows do not. For m = 100, md = 150, n = 90, nd = 40 and no
    // fixed variables, s is about 0.67 and u is 2.25, so the dual is taken.
    if (s < 0.7) {
      info->dualchoice = s > 0.6 && u > 2.0 ? 1 : 0;
      return info->dualchoice;
    }
    // 2 records that the sizes gave no clear answer. It stays in info if the next test fails, and
    // the return value is then 0.
    info->dualchoice = 2;
    if (u > 2.5 || q > 1.2) {
      info->dualchoice = q <= 1.2 ? 1 : 0;
      return info->dualchoice;
    }
    return 0;
  }
  if (MD >= 0.6 * M && ND >= 0.6 * N) {
    info->dualchoice = 0;
    return 0;
  }
  if (MD <= 0.6 * M && ND <= 0.6 * N) {
    info->dualchoice = 1;
    return 1;
  }
  // Rows falling below 30 percent outweigh columns that did not shrink enough.
  if (MD / std::max(M, 1.0) < 0.3) {
    info->dualchoice = 1;
    return 1;
  }
  // In between, an earlier verdict stored in info is repeated, so info->dualchoice must hold a
  // meaningful value before a hot-started call.
  return info->dualchoice == 1;
}

int32_t simplex_pickvariant(int32_t hasbasis, int32_t m, int32_t n,
                            const simplex_startmeasure *ms) {
  const double M = m, N = n;
  if (!hasbasis) {
    // Adding 1 keeps the ratio defined for m = 0. With n = 1009 and m = 9 it is 101, and the
    // primal runs.
    if ((N + 1.0) / (M + 1.0) > 100.0) return 1;
    if (N > 10.0 * M && ms->psum == 0.0 && ms->dsum != 0.0) return 1;
    if (M > 2.0 * N) return 2;
    return ms->psum == 0.0 && ms->dsum != 0.0 ? 1 : 2;
  }
  // If one side has no violations, the variant that needs that side runs: dcount 0 with pcount 3
  // gives the dual. When both are 0 the primal is taken.
  if (ms->pcount == 0 || ms->dcount == 0) return ms->dcount < ms->pcount ? 2 : 1;
  if (ms->nsuperbasic == 0 && ms->nbasicd > 0) return 1;
  // Basic entries with nonzero reduced costs make the dual side count for more. Sums and counts of
  // 5 and 4 against 3 and 2 give 20 >= 6 and the dual if nbasicd is 0; with nbasicd 3 the right
  // side is 24 and the primal runs.
  return ms->psum * ms->pcount >= (ms->nbasicd + 1.0) * ms->dsum * ms->dcount ? 2 : 1;
}

void simplex_chooseoptimizer(sysenv *sys, simplex_param *param, simplex_info *info, int32_t m,
                             int32_t n, const double *cc, const double *c, const spmat *A,
                             const int32_t *bkc, const double *blc, const double *buc,
                             const int32_t *bkx, const double *blx, const double *bux,
                             int32_t *skc, int32_t *skx, double *xc, double *xx, double *y,
                             double *slc, double *suc, double *slx, double *sux, bsimplex *bo,
                             double *xb, double *resid, int64_t iwsize, int32_t *iw,
                             int64_t dwsize, double *dw) {
  const double tolx = param->tolx[0], tols = param->tols[0];
  const int32_t hs = param->hotstart;
  lu *o = bsimplex_getlu(bo);
  int32_t *basis = bsimplex_getbasis(bo);
  simplex_startmeasure ms{};
  // A factor is used just when it belongs to a basis of the current size; otherwise the list is
  // rebuilt from the keys.
  bool factored = m > 0 && ludat_isfactored(o) && bsimplex_getbasisdim(bo) == m;
  if (hs != 0 && m > 0 && !factored) {
    // The list from the keys: basic rows in order, then basic variables;
    // basic keys past m become superbasic.
    int32_t placed = 0;
    for (int32_t i = 0; i < m; ++i)
      if (skc[i] == SIMPLEX_SK_BS) {
        if (placed < m)
          basis[placed++] = i;
        else
          skc[i] = SIMPLEX_SK_SB;
      }
    for (int32_t j = 0; j < n; ++j)
      if (skx[j] == SIMPLEX_SK_BS) {
        if (placed < m)
          basis[placed++] = m + j;
        else
          skx[j] = SIMPLEX_SK_SB;
      }
    bo->basisdim = placed;
    // The positions have been assigned anew, so weights kept for the old list no longer apply.
    bo->weightsvalid = 0;
    if (placed == m) {
      info->initbasnum[0] = m;
      sysenv_assert(sys, kSrc, __LINE__,
                    usimplex_luworksize(sys, m, iwsize, dwsize, nullptr, nullptr) == 0);
      int32_t repaired = 0, nart = 0;
      usimplex_handlelresp(sys, param, 0, info, m, n, A, nullptr, bkc, cc, blc, buc, bkx, c,
                           blx, bux, skc, skx, xc, xx, y, basis, nullptr, 0, 0, o, 14, &repaired,
                           1, &nart, nullptr, nullptr, nullptr, iwsize, iw, dwsize, dw);
      // param->optimizer is not set on this path, so the caller must look at info->resp before
      // using it. Keys may already have changed.
      if (info->resp != 0) return;
      info->initbasrank[0] = m - nart;
      factored = ludat_isfactored(o);
    } else {
      sysenv_assert(sys, kSrc, __LINE__, hs != 1);
      // Fewer than m basic entries cannot form a square basis. The old factor is discarded so that
      // it is not taken for one of the new list.
      ludat_invalidate(o);
    }
  }
  if (!factored) {
    if (hs == 4) {
      // A stand-alone violation that steers simplex_pickvariant: dcount 1 with pcount 0 yields the
      // primal, and the reverse setting for hotstart 5 yields the dual.
      ms.dcount = 1;
      ms.dsum = 1.0;
    } else if (hs == 5) {
      ms.pcount = 1;
      ms.psum = 1.0;
    } else if (hs == 6) {
      // Reduced costs from the given duals, split, and the measures.
      for (int32_t i = 0; i < m; ++i) {
        split(cc[i] + y[i], &slc[i], &suc[i]);
        addp(&ms, pviol(bkc[i], blc[i], buc[i], xc[i], tolx));
        contradict(bkc[i], skc[i], slc[i], suc[i], tols, &ms);
      }
      for (int32_t j = 0; j < n; ++j) {
        split(c[j] - spmat_dotvec(A, j, y), &slx[j], &sux[j]);
        addp(&ms, pviol(bkx[j], blx[j], bux[j], xx[j], tolx));
        contradict(bkx[j], skx[j], slx[j], sux[j], tols, &ms);
      }
      ms.nbasicd = ms.nsuperbasic = 0;
    } else {
      // The slack basis with every variable on a bound; measured in
      // scratch, the caller's point stays.
      std::fill(resid, resid + m, 0.0);
      for (int32_t j = 0; j < n; ++j) {
        const double v = boundvalue(bkx[j], blx[j], bux[j]);
        // Infinite bounds are skipped, since adding one would spoil the activity of each row the
        // column touches.
        if (v != 0.0 && std::isfinite(v)) spmat_axpyvec(A, j, resid, v);
        addp(&ms, pviol(bkx[j], blx[j], bux[j], v, tolx));
        double l = 0.0, u = 0.0;
        split(c[j], &l, &u);
        basisdual(bkx[j], SIMPLEX_SK_UN, l, u, tols, &ms);
      }
      // resid now holds the row activities, which are the values of the basic slacks. The duals
      // are zero here, so the plain costs serve as reduced costs.
      for (int32_t i = 0; i < m; ++i) {
        addp(&ms, pviol(bkc[i], blc[i], buc[i], resid[i], tolx));
        double l = 0.0, u = 0.0;
        split(cc[i], &l, &u);
        basisdual(bkc[i], SIMPLEX_SK_BS, l, u, tols, &ms);
      }
    }
  } else {
    // Duals from the factor, keys repaired, basic values recomputed.
    for (int32_t i = 0; i < m; ++i) slc[i] -= suc[i];
    for (int32_t j = 0; j < n; ++j) slx[j] -= sux[j];
    usimplex_computey(sys, param, 0, info, m, n, 0.001 * tols, cc, c, A, nullptr, y, slc, slx,
                      basis, o, nullptr, nullptr, dwsize, dw);
    usimplex_reducedcosts(sys, param, m, n, cc, c, A, nullptr, y, slc, slx);
    // Nonbasic values must be on their bounds before the basic ones are computed from them, so
    // this repair comes ahead of gathering xb.
    for (int32_t i = 0; i < m; ++i) repairkey2(bkc[i], blc[i], buc[i], tolx, &skc[i], &xc[i]);
    for (int32_t j = 0; j < n; ++j) {
      repairkey2(bkx[j], blx[j], bux[j], tolx, &skx[j], &xx[j]);
      // Tests slx while it still holds the signed reduced cost; after the split, a negative one
      // would read as 0 here.
      if (skx[j] == SIMPLEX_SK_BS && std::fabs(slx[j]) > tols) ++ms.nbasicd;
      if (skx[j] == SIMPLEX_SK_SB && !(bkx[j] == SIMPLEX_BK_FR && std::fabs(xx[j]) <= tolx))
        ++ms.nsuperbasic;
    }
    usimplex_gatherbasic(sys, m, basis, xc, xx, xb);
    usimplex_computexb(sys, param, 0, info, m, n, tolx, A, nullptr, xc, xx, basis, xb, o, nullptr,
                       nullptr, dwsize, dw);
    for (int32_t i = 0; i < m; ++i) {
      split(slc[i], &slc[i], &suc[i]);
      addp(&ms, pviol(bkc[i], blc[i], buc[i], xc[i], tolx));
      basisdual(bkc[i], skc[i], slc[i], suc[i], tols, &ms);
    }
    for (int32_t j = 0; j < n; ++j) {
      split(slx[j], &slx[j], &sux[j]);
      addp(&ms, pviol(bkx[j], blx[j], bux[j], xx[j], tolx));
      basisdual(bkx[j], skx[j], slx[j], sux[j], tols, &ms);
    }
    // hs still holds the value on entry, so the choice below is unaffected. Without a factor,
    // param->hotstart is left alone.
    if (hs >= 4 && hs <= 6) param->hotstart = 1;
  }
  param->optimizer = simplex_pickvariant(hs != 0, m, n, &ms);
}
