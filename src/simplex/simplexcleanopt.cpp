// The clean-up pass: certificate transformations, the primal and dual
// checks of the incoming values, at most two cycles of primal and dual
// simplex runs, and the check that decides whether a second cycle runs.
#include "simplex/simplexcleanopt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "lu/ludat.h"
#include "simplex/bsimplex.h"
#include "simplex/dsimplexopt.h"
#include "simplex/psimplexopt.h"
#include "simplex/simplexcrash.h"
#include "simplex/simplexclean.h"
#include "simplex/simplexcleanset.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexrep.h"
#include "simplex/usimplexval.h"

// The pass works on its own copies of bounds and costs and first turns a certificate status into a
// transformed problem. param->hotstart then steers control: 7 leads to a primal run, 8 to a dual
// run, 9 to a primal followed by a dual run. In the first cycle the runs use private value sets,
// while the status keys, the basis, the factor and the bound duals are shared, so a step depends
// on what the one before left in them. The values are then judged, copied to the caller's arrays
// and, if they fail, given a second cycle that works there directly.
static const char *const kSrc = "src/simplex/simplexcleanopt";

namespace {

// (xc, xx, y) of one run.
struct Values {
  double *xc, *xx, *y;
};

void copyvalues(int32_t m, int32_t n, const Values &from, const Values &to, bool withy) {
  // The pointer tests skip a copy onto itself: after the second cycle the selected set is the
  // output set, and memcpy must not get overlapping ranges.
  if (from.xc != to.xc) std::memcpy(to.xc, from.xc, sizeof(double) * m);
  if (from.xx != to.xx) std::memcpy(to.xx, from.xx, sizeof(double) * n);
  if (withy && from.y != to.y) std::memcpy(to.y, from.y, sizeof(double) * m);
}

double coldot(const spmat *A, int32_t j, const double *y) {
  double s = 0.0;
  for (int64_t p = A->ptrb[j]; p < A->ptre[j]; ++p) s += A->val[p] * y[A->sub[p]];
  return s;
}

// Primal infeasibility of one value against working bounds.
double pinf(int32_t bk, double l, double u, double v) {
  // The lower side is tested first and at most one side counts. For bounds [0, 10], v = 12 gives 2
  // and v = -1 gives 1.
  if (simplex_haslower(bk) && v < l) return l - v;
  if (simplex_hasupper(bk) && v > u) return v - u;
  return 0.0;
}

// Dual infeasibility of one reduced cost by status.
double dinf(int32_t bk, int32_t sk, double d) {
  // An entry at its lower bound needs d >= 0, one at its upper bound d <= 0, and a superbasic one
  // d = 0. A basic entry is judged by its bounds instead: with both bounds finite or fixed, either
  // sign of d counts as feasible here.
  switch (sk) {
    case SIMPLEX_SK_BS:
      if (bk == SIMPLEX_BK_LO) return std::max(0.0, -d);
      if (bk == SIMPLEX_BK_UP) return std::max(0.0, d);
      if (bk == SIMPLEX_BK_FR) return std::fabs(d);
      return 0.0;
    case SIMPLEX_SK_SB: return std::fabs(d);
    case SIMPLEX_SK_LO: return std::max(0.0, -d);
    case SIMPLEX_SK_UP: return std::max(0.0, d);
    default: return 0.0;
  }
}

// State shared by the checks and the runs. It is filled by position in simplex_cleanandoptimize,
// so a field added, removed or moved here needs the same change in that initializer. The pointers
// are borrowed; nothing is freed through them.
struct Pass {
  sysenv *sys;
  mathenv *menv;
  simplex_param *param;
  simplex_info *info;
  int32_t m, n;
  double objscale;
  const double *rowscale, *colscale;
  spmat *A, *At;
  const int32_t *bkc, *bkx;
  int32_t *prosta, *solsta;
  int32_t *skc, *skx;
  double *slc, *suc, *slx, *sux;
  int32_t *basis;
  double *xb, *rowweights, *colweights;
  lu *o;
  int32_t iwsize1, iwsize2, dwsize1, dwsize2;
  int32_t *iw1, *iw2;
  double *dw1, *dw2;
  // working data
  double *wblc, *wbuc, *wblx, *wbux, *wcc, *wcx;
  double wobj;
  // sskc and sskx start as copies of skc and skx and are then changed by the superbasic push
  // without touching the live keys.
  int32_t *sskc, *sskx, *rowmark, *colmark;

  double infeasxb(const double *lo, const double *up, const double *lx, const double *ux) const {
    double s = 0.0;
    for (int32_t k = 0; k < m; ++k) {
      const int32_t e = basis[k];
      // A basis entry below m is a constraint, otherwise variable e - m: with m = 3, basis[k] = 5
      // means variable 2. xb is ordered by basis position, not by entry.
      s += e < m ? pinf(bkc[e], lo[e], up[e], xb[k]) : pinf(bkx[e - m], lx[e - m], ux[e - m], xb[k]);
    }
    return s;
  }
  double dualinf(const double *y) {
    // Overwrites slc and slx with the reduced costs of y, so a caller that changes y afterwards
    // has to compute them again.
    usimplex_reducedcosts(sys, param, m, n, wcc, wcx, A, nullptr, y, slc, slx);
    double s = 0.0;
    for (int32_t i = 0; i < m; ++i) s += dinf(bkc[i], skc[i], slc[i]);
    for (int32_t j = 0; j < n; ++j) s += dinf(bkx[j], skx[j], slx[j]);
    return s;
  }
  void ensurefactor() {
    // Without rows there is nothing to factor, and a factor that already exists is kept. The
    // caller tests info->resp before it relies on the result.
    if (m == 0 || ludat_isfactored(o)) return;
    int32_t nart = 0;
    usimplex_handlelresp(sys, param, 0, info, m, n, A, nullptr, bkc, wcc, wblc, wbuc, bkx, wcx,
                         wblx, wbux, skc, skx, nullptr, nullptr, nullptr, basis, nullptr, 0, 0, o,
                         14, nullptr, 1, &nart, nullptr, nullptr, nullptr, iwsize1, iw1, dwsize1,
                         dw1);
  }
  void primalcheck(const Values &a, const double *xc, const double *xx) {
    const double tol = param->basistolx;
    usimplex_gatherbasic(sys, m, basis, a.xc, a.xx, xb);
    // p1 measures the incoming basic values and p2 the ones recomputed from the factor, which are
    // kept unless they are clearly worse. With tol = 1e-6, p1 = 1e-7 and p2 = 2e-5 sends the code
    // back to the incoming values, while p1 = 1e-3 and p2 = 4e-3 is accepted because the ratio 4
    // is not above 5.
    const double p1 = infeasxb(wblc, wbuc, wblx, wbux);
    usimplex_computexb(sys, param, 0, info, m, n, 0.0, A, nullptr, a.xc, a.xx, basis, xb, o,
                       nullptr, nullptr, dwsize1, dw1);
    const double p2 = infeasxb(wblc, wbuc, wblx, wbux);
    if ((p1 < tol && p2 > 10.0 * tol) || (p1 > tol && p2 > tol && p2 / p1 > 5.0)) {
      // The start values are put back before the second attempt, which passes 0.01 * tol where the
      // first passed 0.0. This needs xc and xx to be separate from the arrays in a.
      std::memcpy(a.xc, xc, sizeof(double) * m);
      std::memcpy(a.xx, xx, sizeof(double) * n);
      usimplex_gatherbasic(sys, m, basis, a.xc, a.xx, xb);
      usimplex_computexb(sys, param, 0, info, m, n, 0.01 * tol, A, nullptr, a.xc, a.xx, basis, xb,
                         o, nullptr, nullptr, dwsize1, dw1);
    }
    // The checks worked on xb; this brings the values by entry back in line with it.
    usimplex_scatterbasic(sys, m, basis, a.xc, a.xx, xb);
  }
  void dualcheck(const Values &b, const double *y, bool both) {
    std::memcpy(b.y, y, sizeof(double) * m);
    // With both unset, y is taken as it came and just its reduced costs are computed. Otherwise
    // the accept-or-restart rule of primalcheck is applied to the dual infeasibilities d1 and d2.
    if (both) {
      const double tol = param->basistolx;
      const double d1 = dualinf(b.y);
      usimplex_computey(sys, param, 0, info, m, n, 0.0, wcc, wcx, A, nullptr, b.y, nullptr,
                        nullptr, basis, o, nullptr, nullptr, dwsize1, dw1);
      const double d2 = dualinf(b.y);
      if ((d1 < tol && d2 > 10.0 * tol) || (d1 > tol && d2 > tol && d2 / d1 > 5.0)) {
        std::memcpy(b.y, y, sizeof(double) * m);
        usimplex_computey(sys, param, 0, info, m, n, param->basistols, wcc, wcx, A, nullptr, b.y,
                          nullptr, nullptr, basis, o, nullptr, nullptr, dwsize1, dw1);
      }
    }
    // Needed even after dualinf, since y may have been restored and recomputed since then.
    usimplex_reducedcosts(sys, param, m, n, wcc, wcx, A, nullptr, b.y, slc, slx);
  }

  void runprimal(const Values &v, void *h, simplex_progressfn fn) {
    // Only the value set comes from v. Keys, basis, bound duals and factor are the shared ones,
    // and the outcome arrives in pro and sol of simplex_cleanandoptimize through prosta and
    // solsta.
    psimplex_optimize(sys, menv, param, info, 1, 1, objscale, wobj, 1, m, n, rowscale, colscale,
                      wcc, wcx, A, At, const_cast<int32_t *>(bkc), wblc, wbuc,
                      const_cast<int32_t *>(bkx), wblx, wbux, prosta, solsta, skc, skx, v.xc,
                      v.xx, v.y, slc, suc, slx, sux, basis, xb, rowweights, colweights, o, h, fn,
                      iwsize1, iw1, iwsize2, iw2, dwsize1, dw1, dwsize2, dw2);
  }
  void rundual(const Values &v, void *h, simplex_progressfn fn) {
    // dsimplex_data is also filled by position, so the order of this list must follow its
    // declaration.
    dsimplex_data d{sys, menv, param, info, 1, 1, objscale, wobj, 1, m, n, 0, colscale,
                    wcc, wcx, A, At, bkc, wblc, wbuc, bkx, wblx, wbux, prosta, solsta, skc, skx,
                    v.xc, v.xx, v.y, slc, suc, slx, sux, basis, xb, nullptr, rowweights,
                    colweights, o, h, fn, iwsize1, iw1, iwsize2, iw2, dwsize1, dw1, dwsize2, dw2};
    dsimplex_optimize(&d);
  }
};

// Moves superbasic variables whose rows are all superbasic onto a bound
// (or, in the second sweep, as far as the first row that reaches one),
// longest columns first; xc follows A times the change. The saved keys and
// the marks record the moves, skc and skx stay.
void superbasicpush(Pass &p, double *xc, double *xx) {
  sysenv *sys = p.sys;
  const int32_t m = p.m, n = p.n;
  const spmat *A = p.A;
  const int64_t M = m, N = n;
  // Five arrays are carved from iw1: len, list and next of N entries each, rowcnt of M and head of
  // M + 1, which gives 2M + 3N + 1.
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(2 * M + 3 * N + 1),
                    static_cast<uint64_t>(std::max(p.iwsize1, 0)));
  int32_t *len = p.iw1, *rowcnt = len + N, *list = rowcnt + M, *next = list + N,
          *head = next + N;
  const double ctol = p.param->cleantol;
  std::fill(rowcnt, rowcnt + M, 0);
  int32_t nlist = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (p.sskx[j] != SIMPLEX_SK_SB) continue;
    bool ok = true;
    for (int64_t q = A->ptrb[j]; q < A->ptre[j] && ok; ++q) {
      const int32_t r = A->sub[q];
      // A column is a candidate if its rows are superbasic by saved key, or free with an activity
      // close to zero. rowcnt is used later to choose between blocking rows.
      if (p.sskc[r] == SIMPLEX_SK_SB || (p.bkc[r] == SIMPLEX_BK_FR && std::fabs(xc[r]) < ctol))
        ++rowcnt[r];
      else
        ok = false;
    }
    if (!ok) continue;
    // Lengths are cut off at M + 1, so a longer column still fits the int and is then left out of
    // the buckets, whose highest index is M.
    len[nlist] = static_cast<int32_t>(std::min<int64_t>(A->ptre[j] - A->ptrb[j], M + 1));
    list[nlist++] = j;
  }
  // Buckets by column length, as linked lists that end with the value nlist. For lengths 2, 3, 2
  // the result is head[3] = 1, head[2] = 2, next[2] = 0 and next[0] = 3, the end mark.
  std::fill(head, head + M + 1, nlist);
  for (int32_t k = 0; k < nlist; ++k)
    if (len[k] <= m) next[k] = head[len[k]], head[len[k]] = k;

  const double *blx = p.wblx, *bux = p.wbux, *blc = p.wblc, *buc = p.wbuc;
  // Puts variable j exactly on its bound and shifts the row activities by the same change: from 2
  // to 0 with a coefficient 3, the row falls by 6. The column is no longer superbasic, so its rows
  // lose one from their counts.
  auto tobound = [&](int32_t j, double bound, int32_t key) {
    const double delta = bound - xx[j];
    xx[j] = bound;
    p.sskx[j] = p.colmark[j] = key;
    for (int64_t q = A->ptrb[j]; q < A->ptre[j]; ++q) {
      xc[A->sub[q]] += A->val[q] * delta;
      --rowcnt[A->sub[q]];
    }
  };
  // Moves j until a row blocks; j stays superbasic and the row takes the bound key instead. Other
  // columns through that row then fail the all-superbasic test and are not moved any more.
  auto partial = [&](int32_t j, double step, int32_t row, int32_t key) {
    xx[j] += step;
    for (int64_t q = A->ptrb[j]; q < A->ptre[j]; ++q) xc[A->sub[q]] += A->val[q] * step;
    p.sskc[row] = p.rowmark[row] = key;
    // Set from the bound itself, so rounding in the update above cannot leave the row slightly off
    // it.
    xc[row] = key == SIMPLEX_SK_LO ? blc[row] : buc[row];
  };
  for (int32_t sweep = 1; sweep <= 2; ++sweep) {
    // Bucket 0 is not visited, so a column without entries keeps its value and key.
    for (int32_t b = m; b >= 1; --b) {
      for (int32_t k = head[b]; k != nlist; k = next[k]) {
        const int32_t j = list[k];
        // The lists are built once, so columns already put on a bound are still linked and have to
        // be skipped here. The row keys are tested again for the same reason: a partial move may
        // have changed one.
        if (p.sskx[j] != SIMPLEX_SK_SB) continue;
        bool allsb = true;
        for (int64_t q = A->ptrb[j]; q < A->ptre[j] && allsb; ++q)
          allsb = p.sskc[A->sub[q]] == SIMPLEX_SK_SB;
        if (!allsb) continue;
        // Ratio test in both directions; near ties go to the row with the
        // smaller count.
        bool bup = false, bdn = false;
        double tup = 0.0, tdn = 0.0;
        int32_t rup = -1, rdn = -1, kup = 0, kdn = 0;
        auto consider = [&](bool *blocked, double *t, int32_t *row, int32_t *key, double slack,
                            double a, int32_t r, int32_t side) {
          // The new row competes with its slack widened by 1e-8, against the plain ratio of the
          // row held so far; the plain ratio is also what gets stored as the step. If the held
          // ratio is 2.0, a slack of 3 with a = 2 gives q of about 1.500000005 and takes over.
          const double ratio = slack / std::fabs(a), q = (slack + 1e-8) / std::fabs(a);
          if (!*blocked || q + 1e-12 < *t || (q - 1e-12 <= *t && rowcnt[r] < rowcnt[*row])) {
            *blocked = true, *t = ratio, *row = r, *key = side;
          }
        };
        for (int64_t q = A->ptrb[j]; q < A->ptre[j]; ++q) {
          const int32_t r = A->sub[q];
          const double a = A->val[q];
          // A stored zero does not move the row and would make the ratio divide by zero.
          if (a == 0.0) continue;
          const bool lo = simplex_haslower(p.bkc[r]), up = simplex_hasupper(p.bkc[r]);
          // Raising the variable raises the row when a > 0, so the upper bound blocks the upward
          // move and the lower bound the downward one. For a < 0 the two change places.
          if (a > 0.0) {
            if (lo) consider(&bdn, &tdn, &rdn, &kdn, xc[r] - blc[r], a, r, SIMPLEX_SK_LO);
            if (up) consider(&bup, &tup, &rup, &kup, buc[r] - xc[r], a, r, SIMPLEX_SK_UP);
          } else {
            if (up) consider(&bdn, &tdn, &rdn, &kdn, buc[r] - xc[r], a, r, SIMPLEX_SK_UP);
            if (lo) consider(&bup, &tup, &rup, &kup, xc[r] - blc[r], a, r, SIMPLEX_SK_LO);
          }
        }
        const bool hl = simplex_haslower(p.bkx[j]), hu = simplex_hasupper(p.bkx[j]);
        auto lowertest = [&]() {
          // With xx = 5, lower bound 0 and tdn = 3 the row blocks at 2. The first sweep leaves the
          // variable alone, the second moves it to 2 and puts row rdn on its bound. The 1e-12 lets
          // a step that just misses the bound count as reaching it.
          if (hl && xx[j] - tdn <= blx[j] + 1e-12)
            tobound(j, blx[j], SIMPLEX_SK_LO);
          else if (sweep == 2 && bdn)
            partial(j, -tdn, rdn, kdn);
        };
        auto uppertest = [&]() {
          if (hu && xx[j] + tup + 1e-12 >= bux[j])
            tobound(j, bux[j], SIMPLEX_SK_UP);
          else if (sweep == 2 && bup)
            partial(j, tup, rup, kup);
        };
        // A direction without a blocking row and with a finite bound is taken at once, upward
        // first. Hence the single-sided cases further down concern variables that have no bound in
        // the unblocked direction.
        if (!bup && hu) {
          tobound(j, bux[j], SIMPLEX_SK_UP);
        } else if (!bdn && hl) {
          tobound(j, blx[j], SIMPLEX_SK_LO);
        } else if (!bup && !bdn) {
          // free and unblocked: left where it is
        } else if (bup && bdn) {
          if (hu && xx[j] + tup + 1e-12 >= bux[j])
            tobound(j, bux[j], SIMPLEX_SK_UP);
          else
            lowertest();
        } else if (bdn) {
          lowertest();
        } else {
          uppertest();
        }
      }
    }
  }
}

}  // namespace

void simplex_cleanandoptimize(sysenv *sys, mathenv *menv, simplex_param *param,
                              simplex_info *info, int32_t m, int32_t n, double objscale,
                              double objconst, const double *rowscale, const double *colscale,
                              const double *cc, const double *cx, spmat *A, spmat *At,
                              const int32_t *bkc, const double *blc, const double *buc,
                              const int32_t *bkx, const double *blx, const double *bux,
                              int32_t insolsta, int32_t *prosta, int32_t *solsta, int32_t *skc,
                              int32_t *skx, double *xc, double *xx, double *y, double *slc,
                              double *suc, double *slx, double *sux, bsimplex *bs, double *xb,
                              double *rowweights, double *colweights, lu *o, void *cbhandle,
                              simplex_progressfn cbfunc, int32_t iwsize1, int32_t *iw1,
                              int32_t iwsize2, int32_t *iw2, int32_t dwsize1, double *dw1,
                              int32_t dwsize2, double *dw2, int32_t crash) {
  // Error codes are reported through info->resp. The early returns below leave *prosta and *solsta
  // unwritten, so a caller must look at resp first.
  info->resp = 0;
  int32_t pro = 0, sol = 0;
  const size_t M = static_cast<size_t>(std::max(m, 0)), N = static_cast<size_t>(std::max(n, 0));
  int32_t *ints = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, 4 * M + 3 * N + 1);
  double *dbls = sysenv_callocn<double>(sys, kSrc, __LINE__, 8 * M + 5 * N + 1);
  if (!ints || !dbls) {
    info->resp = SIMPLEX_NOMEM;
    sysenv_free(sys, kSrc, __LINE__, ints);
    sysenv_free(sys, kSrc, __LINE__, dbls);
    return;
  }
  Pass p{sys, menv, param, info, m, n, objscale, rowscale, colscale, A, At, bkc, bkx, &pro, &sol,
         skc, skx, slc, suc, slx, sux, bsimplex_getbasis(bs), xb, rowweights, colweights, o,
         iwsize1, iwsize2, dwsize1, dwsize2, iw1, iw2, dw1, dw2,
         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, objconst,
         nullptr, nullptr, nullptr, nullptr};
  p.sskc = ints, p.sskx = ints + M, p.rowmark = p.sskx + N, p.colmark = p.rowmark + M;
  p.wblc = dbls, p.wbuc = dbls + M, p.wcc = dbls + 2 * M;
  p.wblx = dbls + 3 * M, p.wbux = p.wblx + N, p.wcx = p.wbux + N;
  // For m = 2 and n = 3, rest starts at offset 15. A1 has xc, xx, y at 15, 17, 20 and B1 at 22,
  // 24, 27, so the last value used is at offset 28.
  double *rest = p.wcx + N;
  const Values A1{rest, rest + M, rest + M + N};                     // primal runs, first cycle
  const Values B1{rest + 2 * M + N, rest + 3 * M + N, rest + 3 * M + 2 * N};  // dual runs
  const Values out{xc, xx, y};
  int32_t *basis = p.basis;
  std::memcpy(p.wcc, cc, sizeof(double) * M);
  std::memcpy(p.wcx, cx, sizeof(double) * N);
  std::memcpy(p.wblc, blc, sizeof(double) * M);
  std::memcpy(p.wbuc, buc, sizeof(double) * M);
  std::memcpy(p.wblx, blx, sizeof(double) * N);
  std::memcpy(p.wbux, bux, sizeof(double) * N);

  // Certificates become solutions of a transformed problem: a ray of the
  // primal (status 6) solves the problem with homogeneous bounds, a Farkas
  // row (status 5) is dual feasible for costs made from it.
  const int32_t s = insolsta;
  bool costsrep = false, boundshom = false;
  if (s == SIMPLEX_SOL_DUALCER) {
    for (int32_t i = 0; i < m; ++i) {
      // A range [2, 8] becomes [0, 0] and [2, inf) becomes [0, inf); infinite sides are kept. The
      // duals are cleared because the primal run starts from the ray alone.
      if (simplex_haslower(bkc[i])) p.wblc[i] = 0.0;
      if (simplex_hasupper(bkc[i])) p.wbuc[i] = 0.0;
    }
    for (int32_t j = 0; j < n; ++j) {
      if (simplex_haslower(bkx[j])) p.wblx[j] = 0.0;
      if (simplex_hasupper(bkx[j])) p.wbux[j] = 0.0;
    }
    std::fill(y, y + M, 0.0);
    std::fill(slc, slc + M, 0.0), std::fill(suc, suc + M, 0.0);
    std::fill(slx, slx + N, 0.0), std::fill(sux, sux + N, 0.0);
    // Written into the caller's param and not put back on return. The same holds for the other
    // values assigned to hotstart in this routine.
    param->hotstart = 7;
    boundshom = true;
    p.wobj = 0.0;
  } else if (s == SIMPLEX_SOL_PRIMCER) {
    for (int32_t i = 0; i < m; ++i) {
      if (skc[i] == SIMPLEX_SK_LO) xc[i] = blc[i];
      if (skc[i] == SIMPLEX_SK_UP || skc[i] == SIMPLEX_SK_FX) xc[i] = buc[i];
    }
    for (int32_t j = 0; j < n; ++j) {
      if (skx[j] == SIMPLEX_SK_LO) xx[j] = blx[j];
      if (skx[j] == SIMPLEX_SK_UP || skx[j] == SIMPLEX_SK_FX) xx[j] = bux[j];
    }
    for (int32_t i = 0; i < m; ++i) {
      // The costs are built so that the net dual becomes the reduced cost where its sign suits the
      // status, and zero where it does not. For a variable at its lower bound with a = 1, slx = 3,
      // sux = 0 the cost is 4, leaving 3 once a is taken off; with slx = 0, sux = 3 the cost is 1
      // and leaves 0.
      const double net = slc[i] - y[i] - suc[i];
      if (skc[i] == SIMPLEX_SK_LO) p.wcc[i] = slc[i] < suc[i] ? -y[i] : net;
      else if (skc[i] == SIMPLEX_SK_UP) p.wcc[i] = suc[i] < slc[i] ? -y[i] : net;
      else if (skc[i] == SIMPLEX_SK_SB) p.wcc[i] = -y[i];
    }
    for (int32_t j = 0; j < n; ++j) {
      const double a = coldot(A, j, y), net = a + slx[j] - sux[j];
      if (skx[j] == SIMPLEX_SK_LO) p.wcx[j] = slx[j] < sux[j] ? a : net;
      else if (skx[j] == SIMPLEX_SK_UP) p.wcx[j] = sux[j] < slx[j] ? a : net;
      else if (skx[j] == SIMPLEX_SK_SB) p.wcx[j] = a;
    }
    param->hotstart = 8;
    costsrep = true;
    p.wobj = 0.0;
  }

  // From here slc and slx hold the net duals, the reduced costs.
  for (size_t i = 0; i < M; ++i) slc[i] -= suc[i], suc[i] = 0.0;
  for (size_t j = 0; j < N; ++j) slx[j] -= sux[j], sux[j] = 0.0;

  auto onbounds = [&]() {
    for (int32_t i = 0; i < m; ++i) {
      if (skc[i] == SIMPLEX_SK_LO) xc[i] = p.wblc[i];
      if (skc[i] == SIMPLEX_SK_UP || skc[i] == SIMPLEX_SK_FX) xc[i] = p.wbuc[i];
    }
    for (int32_t j = 0; j < n; ++j) {
      if (skx[j] == SIMPLEX_SK_LO) xx[j] = p.wblx[j];
      if (skx[j] == SIMPLEX_SK_UP || skx[j] == SIMPLEX_SK_FX) xx[j] = p.wbux[j];
    }
  };
  if (param->hotstart == 9) {
    // Superbasic entries on or beyond a bound are put at it.
    auto repair = [](int32_t bk, int32_t *sk, double *x, double l, double u) {
      if (*sk != SIMPLEX_SK_SB) return;
      // Both tests run one after the other. With l = u = 3 and x = 3 the key becomes lower and
      // then upper, while the value is 3 either way.
      if (simplex_haslower(bk) && l >= *x) *sk = SIMPLEX_SK_LO, *x = l;
      if (simplex_hasupper(bk) && *x >= u) *sk = SIMPLEX_SK_UP, *x = u;
    };
    for (int32_t i = 0; i < m; ++i) repair(bkc[i], &skc[i], &xc[i], p.wblc[i], p.wbuc[i]);
    for (int32_t j = 0; j < n; ++j) repair(bkx[j], &skx[j], &xx[j], p.wblx[j], p.wbux[j]);
    onbounds();
  }
  // Taken after the repair, so the saved keys include it, and before the push and the crash, which
  // work from them.
  std::memcpy(p.sskc, skc, sizeof(int32_t) * M);
  std::memcpy(p.sskx, skx, sizeof(int32_t) * N);

  simplex_cleanlogrec rec{cbhandle, cbfunc};
  // Releases the two blocks that p, A1 and B1 point into, so nothing may use those after it. It
  // serves the normal end as well.
  auto stopped = [&]() {
    sysenv_free(sys, kSrc, __LINE__, ints);
    sysenv_free(sys, kSrc, __LINE__, dbls);
  };
  if (crash != 0) {
    // Superbasic variables pushed to bounds, then a basis crashed from the
    // saved keys (2: a row's logical stays basic, a column is a candidate).
    if (s != SIMPLEX_SOL_PRIMCER) superbasicpush(p, xc, xx);
    // A nonzero answer from the callback ends the pass with that value in info->resp. The keys 51
    // and 52 go directly to the caller, without the re-keying used for the runs.
    if (cbfunc && (info->resp = cbfunc(sys, cbhandle, 51, info)) != 0) return stopped();
    // A nonzero return that left info->resp at 0 is turned into an out-of-memory code, so the
    // failure is not lost.
    if (simplex_crash(sys, param, info, m, n, A, At, bkc, p.wblc, p.wbuc, bkx, p.wblx, p.wbux,
                      basis, xb, skc, skx, xc, xx, p.sskc, p.sskx, nullptr, nullptr, o, iwsize1,
                      iw1, dwsize2, dw2, 6) != 0 &&
        info->resp == 0)
      info->resp = SIMPLEX_NOMEM;
    if (info->resp != 0) return stopped();
    if (cbfunc && (info->resp = cbfunc(sys, cbhandle, 52, info)) != 0) return stopped();
  }
  if (s == SIMPLEX_SOL_PRIMCER) {
    auto tobound = [](int32_t bk, int32_t *sk, double *x, double l, double u) {
      // Remaining superbasic entries go to the lower bound if there is one, else to the upper. A
      // free one is set to 0 and stays superbasic.
      if (*sk != SIMPLEX_SK_SB) return;
      if (simplex_haslower(bk)) *sk = SIMPLEX_SK_LO, *x = l;
      else if (bk == SIMPLEX_BK_UP) *sk = SIMPLEX_SK_UP, *x = u;
      else *x = 0.0;
    };
    for (int32_t i = 0; i < m; ++i) tobound(bkc[i], &skc[i], &xc[i], p.wblc[i], p.wbuc[i]);
    for (int32_t j = 0; j < n; ++j) tobound(bkx[j], &skx[j], &xx[j], p.wblx[j], p.wbux[j]);
  }

  // Preparation: the incoming values checked against the factor.
  p.ensurefactor();
  bool runp = false, rund = false;
  // Kept in a local because param->hotstart is set to 1 before a second cycle. For values other
  // than 7, 8 and 9 neither flag is set, the loop is skipped and both statuses come back 0.
  const int32_t h0 = param->hotstart;
  if (info->resp == 0) {
    if (h0 == 8) {
      copyvalues(m, n, out, B1, false);
      rund = true;
    } else if (h0 == 7) {
      copyvalues(m, n, out, A1, true);
      runp = true;
      p.primalcheck(A1, xc, xx);
    } else if (h0 == 9) {
      runp = rund = true;
      copyvalues(m, n, out, A1, false);
      p.primalcheck(A1, xc, xx);
      // Both runs have to start from the same checked point: B1 gets the primal values after
      // primalcheck, and A1 gets y after dualcheck below.
      copyvalues(m, n, A1, B1, false);
    }
    if (h0 == 8 || h0 == 9) {
      p.dualcheck(B1, y, h0 == 9);
      if (h0 == 9) std::memcpy(A1.y, B1.y, sizeof(double) * M);
    }
  }
  if (info->resp != 0) return stopped();

  const bool dualfirst = h0 == 8;
  bool first = true;
  double marker = 1.0;
  // A free entry whose value is below the tolerance does not count, so it does not trigger a
  // primal run by itself.
  auto anysuperbasic = [&](const Values &v) {
    for (int32_t i = 0; i < m; ++i)
      if (skc[i] == SIMPLEX_SK_SB &&
          (bkc[i] != SIMPLEX_BK_FR || std::fabs(v.xc[i]) >= param->basistolx))
        return true;
    for (int32_t j = 0; j < n; ++j)
      if (skx[j] == SIMPLEX_SK_SB &&
          (bkx[j] != SIMPLEX_BK_FR || std::fabs(v.xx[j]) >= param->basistolx))
        return true;
    return false;
  };
  // Reads slc and slx as net reduced costs, so they must belong to the current y when this is
  // called.
  auto anybasicrc = [&]() {
    for (int32_t k = 0; k < m; ++k) {
      const int32_t e = basis[k];
      if (std::fabs(e < m ? slc[e] : slx[e - m]) > param->basistols) return true;
    }
    return false;
  };
  const Values *sel = &out;
  bool done = false;  // a certificate of the first cycle ends the pass
  while ((runp || rund) && !done) {
    // In the first cycle events pass through simplex_cleanlog, with rec as its handle. Without a
    // callback no forwarder is given either, since rec would hold a null function.
    void *h = first ? static_cast<void *>(&rec) : cbhandle;
    simplex_progressfn fn = first ? (cbfunc ? simplex_cleanlog : nullptr) : cbfunc;
    const Values &va = first ? A1 : out, &vb = first ? B1 : out;
    for (int part = 0; part < 2 && !done; ++part) {
      const bool primalpart = dualfirst ? part == 1 : part == 0;
      if (primalpart) {
        if (!runp || info->resp != 0) continue;
        std::fill(slc, slc + M, 0.0), std::fill(suc, suc + M, 0.0);
        std::fill(slx, slx + N, 0.0), std::fill(sux, sux + N, 0.0);
        // Without superbasic entries the first primal run is skipped. B1 then still holds the same
        // primal values from the preparation, so the copy further down is not missed.
        if (first && !anysuperbasic(va)) continue;
        p.runprimal(va, h, fn);
        if (!first) continue;
        // A ray found in the first cycle is final: the values are handed out and the statuses
        // kept. Other outcomes are cleared, as the check at the end of the cycle decides about
        // them.
        if (sol == SIMPLEX_SOL_DUALCER) {
          copyvalues(m, n, A1, out, true);
          done = true;
          break;
        }
        pro = sol = 0;
        if (!dualfirst) copyvalues(m, n, A1, B1, false);
      } else {
        if (!rund || info->resp != 0) continue;
        if (first) {
          // The primal part has zeroed slc and slx, so they are computed again from y before the
          // setup reads them.
          usimplex_reducedcosts(sys, param, m, n, p.wcc, p.wcx, A, nullptr, B1.y, slc, slx);
          simplex_cleansetup(sys, param, info, &pro, &sol, m, n, p.wcc, p.wcx, A, At, bkc, p.wblc,
                             p.wbuc, bkx, p.wblx, p.wbux, skc, skx, p.sskc, p.sskx, B1.y, slc,
                             slx, B1.xc, B1.xx, basis, xb, o, iwsize1, iw1,
                             std::max<int64_t>(dwsize1, 0), dw1, dwsize2);
          if (sol == SIMPLEX_SOL_PRIMCER) {
            copyvalues(m, n, B1, out, true);
            done = true;
            break;
          }
          simplex_cleanduals(sys, param, info, m, n, p.wcc, p.wcx, A, bkc, bkx, p.sskc, p.sskx,
                             B1.y, slc, slx, basis, o, p.rowmark, p.colmark, dwsize1, dw1);
        }
        // The dual run is needed only if some basic entry has a reduced cost above basistols;
        // without rows there is no basic entry.
        if (first && (m == 0 || !anybasicrc())) continue;
        p.rundual(vb, h, fn);
        if (!first) continue;
        if (sol == SIMPLEX_SOL_PRIMCER) {
          copyvalues(m, n, B1, out, true);
          done = true;
          break;
        }
        pro = sol = 0;
        if (dualfirst) {
          for (int32_t i = 0; i < m; ++i)
            if (skc[i] != SIMPLEX_SK_BS) skc[i] = p.sskc[i], A1.xc[i] = xc[i];
          for (int32_t j = 0; j < n; ++j)
            if (skx[j] != SIMPLEX_SK_BS) skx[j] = p.sskx[j], A1.xx[j] = xx[j];
        }
      }
    }
    if (done) break;

    // End of the cycle: transformations stay through the first cycle only.
    bool check = first;
    // Saved because the cost branch may clear marker before the bounds branch tests it.
    const double wasmarker = marker;
    if (costsrep) {
      // At the end of the first cycle marker is still 1.0, so the transformed costs stay for the
      // check and for a second cycle. It is then 0.0, and the end of the second cycle puts the
      // caller's costs back. A certificate found there stands; any other outcome is judged against
      // the restored costs.
      if (!(s == SIMPLEX_SOL_PRIMCER && marker == 1.0)) {
        std::memcpy(p.wcc, cc, sizeof(double) * M);
        std::memcpy(p.wcx, cx, sizeof(double) * N);
        costsrep = false;
        if (sol == SIMPLEX_SOL_PRIMCER) {
          check = false;
        } else {
          pro = sol = 0;
          check = true;
        }
        p.wobj = objconst;
        if (s == SIMPLEX_SOL_PRIMCER) copyvalues(m, n, out, B1, true);
      }
      marker = 0.0;
    }
    if (boundshom) {
      marker = 0.0;
      if (!(s == SIMPLEX_SOL_DUALCER && wasmarker == 1.0)) {
        std::memcpy(p.wblc, blc, sizeof(double) * M);
        std::memcpy(p.wbuc, buc, sizeof(double) * M);
        std::memcpy(p.wblx, blx, sizeof(double) * N);
        std::memcpy(p.wbux, bux, sizeof(double) * N);
        boundshom = false;
        if (sol == SIMPLEX_SOL_DUALCER) {
          check = false;
        } else {
          pro = sol = 0;
          check = true;
        }
        if (s == SIMPLEX_SOL_DUALCER) copyvalues(m, n, out, A1, true);
        p.wobj = objconst;
      }
    }
    // A second cycle without a transformation ends here, with the statuses its run reported.
    if (!check) break;
    if (!first) {
      sel = &out;
    } else if (dualfirst) {
      sel = runp ? &A1 : &B1;
    } else {
      // The dual part comes last in this order, and B1 has taken over the primal values of A1, so
      // it is the newer set when a dual run was planned.
      sel = rund ? &B1 : &A1;
    }
    runp = rund = false;
    if (info->resp != 0) break;

    // The check of the selected values against the tolerances; the bound
    // duals follow the reduced costs by status.
    const double tolx = param->basistolx, tols = param->basistols;
    usimplex_reducedcosts(sys, param, m, n, p.wcc, p.wcx, A, nullptr, sel->y, slc, slx);
    int32_t nd = 0, np = 0;
    double dsum = 0.0, db = 0.0, psum = 0.0;
    // Counts and sums the violations, then splits d into bound duals; d is passed by value because
    // lo points to the same element. db is the part of dsum that a finite opposite bound could
    // absorb. At the lower bound with d = -3, a finite upper bound adds 3 to both dsum and db, a
    // missing one just to dsum.
    auto judge = [&](int32_t bk, int32_t sk, double l, double u, double v, double d, double *lo,
                     double *up) {
      // Basic and superbasic entries are tested for both signs, and an entry with the fixed key
      // for neither.
      const bool bsl = sk == SIMPLEX_SK_BS || sk == SIMPLEX_SK_SB;
      if ((bsl || sk == SIMPLEX_SK_LO) && d < -tols) {
        ++nd, dsum -= d;
        if (simplex_hasupper(bk)) db -= d;
      } else if ((bsl || sk == SIMPLEX_SK_UP) && d > tols) {
        ++nd, dsum += d;
        if (simplex_haslower(bk)) db += d;
      }
      if (simplex_haslower(bk) && v < l - tolx) {
        ++np, psum += l - v;
      } else if (simplex_hasupper(bk) && v > u + tolx) {
        ++np, psum += v - u;
      }
      switch (sk) {
        case SIMPLEX_SK_BS: *lo = 0.0, *up = 0.0; break;
        case SIMPLEX_SK_LO: *lo = std::max(d, 0.0), *up = 0.0; break;
        case SIMPLEX_SK_UP: *lo = 0.0, *up = std::max(-d, 0.0); break;
        case SIMPLEX_SK_FX: *lo = std::max(d, 0.0), *up = std::max(-d, 0.0); break;
        default:
          *lo = simplex_haslower(bk) ? std::max(d, 0.0) : 0.0;
          *up = simplex_hasupper(bk) ? std::max(-d, 0.0) : 0.0;
      }
    };
    for (int32_t i = 0; i < m; ++i)
      judge(bkc[i], skc[i], p.wblc[i], p.wbuc[i], sel->xc[i], slc[i], &slc[i], &suc[i]);
    for (int32_t j = 0; j < n; ++j)
      judge(bkx[j], skx[j], p.wblx[j], p.wbux[j], sel->xx[j], slx[j], &slx[j], &sux[j]);
    if (nd == 0 && np == 0) {
      pro = SIMPLEX_PRO_PDFEAS;
      sol = SIMPLEX_SOL_OPTIMAL;
      copyvalues(m, n, *sel, out, true);
      break;
    }
    pro = sol = 0;
    const int32_t hs = param->hotstart;
    if (hs != 1 && hs != 7 && hs != 8 && hs != 9) break;
    // This limits the loop to two cycles: a second arrival finds hs = 1 and leaves at the next
    // test.
    param->hotstart = 1;
    if (hs == 1) break;
    if (hs == 7) runp = true;
    if (hs == 8) rund = true;
    if (hs == 9) {
      const int32_t choice = param->cleanoptimizer;  // outside 0..2 counts as automatic
      if (choice == 1) {
        runp = true;
      } else if (choice == 2) {
        rund = true;
      } else {
        // judge has replaced slc and slx by their split parts, so the net values are computed
        // afresh.
        usimplex_reducedcosts(sys, param, m, n, p.wcc, p.wcx, A, nullptr, sel->y, slc, slx);
        double ymax = 0.0;
        for (int32_t i = 0; i < m; ++i) ymax = std::max(ymax, std::fabs(sel->y[i]));
        const double excess = dsum - db;
        // T is the dual infeasibility that no bound absorbs, at least 0.5 * tols and scaled up for
        // large y. With tols = 1e-6 and no excess, ymax = 10 gives T = 5e-7, which passes as dual
        // feasible; ymax = 4e6 gives 2e-6, which does not.
        const double T = (std::isnan(excess) ? 0.5 * tols : std::max(0.5 * tols, excess)) *
                         std::max(1.0, ymax / 1e6);
        bool dual;
        if (T < tols && psum > tolx) dual = true;
        else if (psum < tolx || T <= tols || psum <= tolx) dual = false;
        else {
          const double big = std::isnan(dsum) ? psum : std::max(psum, dsum);
          // Both sides are infeasible here. Small sums are decided by the number of violations,
          // and by y not being large.
          if (big < 1.0) {
            dual = nd < np && ymax < 1e5;
          } else {
            const double cp = static_cast<double>(np), cd = static_cast<double>(nd);
            // The counts weigh in as cubes. psum = 2 with np = 3 gives 54, dsum = 5 with nd = 2
            // gives 40, so the dual is chosen; with ymax = 2e4 the right side doubles to 80 and
            // the primal is. Equality goes to the primal.
            dual = psum * cp * cp * cp > dsum * cd * cd * cd * std::max(1.0, ymax / 1e4);
          }
        }
        (dual ? rund : runp) = true;
        for (int32_t i = 0; i < m; ++i) {
          const double d = slc[i];
          slc[i] = std::max(d, 0.0), suc[i] = std::max(-d, 0.0);
        }
        for (int32_t j = 0; j < n; ++j) {
          const double d = slx[j];
          slx[j] = std::max(d, 0.0), sux[j] = std::max(-d, 0.0);
        }
      }
    }
    // The second cycle works on the caller's arrays, so the selected set has to be there before
    // first is cleared.
    copyvalues(m, n, *sel, out, true);
    first = false;
    if (info->resp != 0) break;
  }

  if (param->loglevel != 0) {
    if (info->resp != 0)
      sysenv_printf(sys, "simplex_cleanandoptimize : Back from simplex resp: %d\n", info->resp);
    sysenv_printf(sys, ludat_isfactored(o) ? "simplex_cleanandoptimize : LU is factored.\n"
                                           : "simplex_cleanandoptimize : LU is ***NOT*** factored.\n");
  }
  *prosta = pro;
  *solsta = sol;
  // The runs were given the basis array obtained from bs, so bs is updated once they are finished.
  // A stop or failure before the loop does not reach this call.
  bsimplex_updatebasis(param->loglevel, bs, m, A, 1);
  stopped();
}
