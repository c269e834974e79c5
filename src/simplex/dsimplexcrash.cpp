// The dual crash: the dual-value moves and the two basis selections.
#include "simplex/dsimplexcrash.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "simplex/dsimplexopt.h"
#include "simplex/dsimplexupd.h"
#include "simplex/simplexcrash.h"

// Chooses a starting basis for the dual simplex in two stages. In the first, run for crash
// settings above 40, DualCrash shifts the constraint duals Y and keeps DX equal to cx - A'Y:
// levels moves whole groups of rows, then sweeps tries single rows and takes its steps back if
// they did not help. In the second, run only from an all-slack basis, dsimplex_crash turns the
// reduced costs and column lengths into the priorities that simplex_crash works from. The second
// selection runs only when the first offered no column.
static const char *const kSrc = "src/simplex/dsimplexcrash";

namespace {

// Duals set by levels are clamped to kMaxDual in size and trymove refuses longer steps; trymove
// also ignores entries no larger than kMinEntry.
constexpr double kMaxDual = 1e15, kMinEntry = 1e-15;

// Fixed and ranged keys have a bound on both sides, so a reduced cost of either sign suits them
// and infeasible never reports them.
bool fixedlike(int32_t bk) { return bk == SIMPLEX_BK_FX || bk == SIMPLEX_BK_RA; }

// A reduced cost on the wrong side for its key.
bool infeasible(int32_t bk, double dx, double tol) {
  return (bk == SIMPLEX_BK_LO && dx < -tol) || (bk == SIMPLEX_BK_UP && dx > tol) ||
         (bk == SIMPLEX_BK_FR && std::fabs(dx) > tol);
}

// Meaningful only where infeasible holds: for a lower key with dx = -3 it gives 3, but for dx = 3
// it would give -3.
double infamount(int32_t bk, double dx) {
  return bk == SIMPLEX_BK_LO ? -dx : bk == SIMPLEX_BK_UP ? dx : std::fabs(dx);
}

// A view on arrays it does not own, so copying one only redirects pointers. Copies share mark and
// the level arrays; a recount through one overwrites the marks another has made.
struct DualCrash {
  dsimplex_data *d;
  const dsimplex_bounds *bnd;
  int32_t m, n;
  double tol;
  int32_t *mark, *collevel, *rowlevel, *wkey;
  // The duals, reduced costs and keys in use (the real ones or the wide
  // mode's working copies).
  double *Y, *DX;
  const int32_t *KEY;
  // Shared through a pointer, so that A is scanned at most once in a crash whichever copy asks
  // first.
  int32_t *finite;  // whether A's entries are all finite (-1: not known yet)

  void reduced() {
    const spmat *A = d->acol;
    // With every dual zero and A finite, each product a * y is a zero, and
    // subtracting a zero leaves the cost as it is unless the cost is -0
    // (which -0 products turn into +0): only such columns need the sum.
    bool zero = true;
    for (int32_t i = 0; i < m && zero; ++i) zero = Y[i] == 0.0;
    // An infinite or NaN entry times a zero dual is NaN, which the shortcut would hide, hence the
    // scan. It is put off until all duals are found zero.
    if (zero && *finite < 0) {
      *finite = 1;
      for (int32_t j = 0; j < n && *finite; ++j)
        for (int64_t e = A->ptrb[j]; e < A->ptre[j]; ++e)
          if (!std::isfinite(A->val[e])) *finite = 0;
    }
    zero = zero && *finite;
    for (int32_t j = 0; j < n; ++j) {
      double s = d->cx[j];
      if (zero && !(s == 0.0 && std::signbit(s))) {
        DX[j] = s;
        continue;
      }
      for (int64_t e = A->ptrb[j]; e < A->ptre[j]; ++e) s -= A->val[e] * Y[A->sub[e]];
      DX[j] = s;
    }
  }
  // Marks the infeasible variables afresh; their count and sum.
  int32_t recount(double *sum) {
    // Sums from the matrix again rather than trusting the updates of movedual and trymove, so
    // rounding errors do not build up.
    reduced();
    int32_t c = 0;
    double s = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      mark[j] = infeasible(KEY[j], DX[j], tol);
      if (mark[j]) ++c, s += infamount(KEY[j], DX[j]);
    }
    if (sum) *sum = s;
    return c;
  }
  void movedual(int32_t i, double delta) {
    const spmat *At = d->arow;
    // Y and DX must change together: raising y_i by delta lowers dx_j by a_ij * delta.
    Y[i] += delta;
    for (int64_t e = At->ptrb[i]; e < At->ptre[i]; ++e) DX[At->sub[e]] -= At->val[e] * delta;
  }

  // Levels 1..5: rows whose dual can move without making any column of a
  // not lower level worse.
  void levels(int32_t count) {
    // Expects rowlevel and collevel all zero on entry, so it can run once per allocation. A level
    // may harm columns of lower levels, which is why the moves go from the highest level down: the
    // later, lower levels repair them.
    const spmat *At = d->arow;
    int32_t maxlev = 0;
    for (int32_t lev = 1; lev <= 5 && count > 0; ++lev) {
      const int32_t before = count;
      for (int32_t i = 0; i < m; ++i) {
        const int32_t bk = bnd->bkc[i];
        if (rowlevel[i] != 0 || bk == SIMPLEX_BK_FR) continue;
        // The sign is opposite to the move: -1 means y_i will rise, which suits a lower bound, and
        // 1 means it will fall, which suits an upper one. Fixed and ranged rows may go either way
        // and try rising first.
        int32_t sigma = bk == SIMPLEX_BK_UP ? 1 : -1;
        auto fits = [&](int32_t sg) {
          for (int64_t e = At->ptrb[i]; e < At->ptre[i]; ++e) {
            const int32_t j = At->sub[e];
            // Columns settled at a lower level do not restrict this row, since their own rows move
            // later.
            if (collevel[j] != 0 && collevel[j] < lev) continue;
            const double as = At->val[e] * sg;
            const int32_t key = KEY[j];
            // A zero entry also fails for lower and upper keys, and a free column blocks the row
            // whatever its entry.
            if (key == SIMPLEX_BK_FR || (key == SIMPLEX_BK_LO && !(as > 0.0)) ||
                (key == SIMPLEX_BK_UP && !(as < 0.0)))
              return false;
          }
          return true;
        };
        bool ok = fits(sigma);
        if (!ok && fixedlike(bk)) sigma = 1, ok = fits(1);
        if (!ok) continue;
        rowlevel[i] = sigma < 0 ? -lev : lev;
        maxlev = lev;
        for (int64_t e = At->ptrb[i]; e < At->ptre[i]; ++e) {
          const int32_t j = At->sub[e];
          if (collevel[j] != 0) continue;
          collevel[j] = lev;
          // Only infeasible columns count as progress; the search ends once a level covers no new
          // one.
          if (mark[j]) --count;
        }
      }
      if (count == before) break;
    }
    // The moves, from the highest level down.
    for (int32_t lev = maxlev; lev >= 1; --lev) {
      for (int32_t i = 0; i < m; ++i) {
        if (rowlevel[i] != lev && rowlevel[i] != -lev) continue;
        double t = 0.0;
        for (int64_t e = At->ptrb[i]; e < At->ptre[i]; ++e) {
          const int32_t j = At->sub[e];
          const double a = At->val[e];
          if (collevel[j] < lev || fixedlike(KEY[j]) || a == 0.0) continue;
          // The longest step wins, so that every infeasible column considered in the row is cured.
          // With a lower key, dx = -6 and a = -2, t is 3; y_i rises by 3 and dx becomes -6 + 2 * 3
          // = 0.
          if (infeasible(KEY[j], DX[j], tol)) t = std::max(t, std::fabs(DX[j] / a));
        }
        if (t <= 0.0) continue;
        double target = rowlevel[i] < 0 ? Y[i] + t : Y[i] - t;
        // After clamping, the step passed on is the difference from the present dual, so DX
        // follows the move really made.
        target = std::clamp(target, -kMaxDual, kMaxDual);
        movedual(i, target - Y[i]);
      }
      reduced();
    }
  }

  // One try to move y_i (down: dir -1, up: +1); the step made.
  double trymove(int32_t i, int32_t dir, int32_t *c) {
    const spmat *At = d->arow;
    const int32_t bk = bnd->bkc[i];
    // The row's own cost of moving. sweeps calls this only where cc + y is near zero, so lowering
    // y_i makes a lower-bounded or free row infeasible at once, and raising it does so for an
    // upper-bounded or free one.
    const double own = dir < 0 ? (bk == SIMPLEX_BK_LO || bk == SIMPLEX_BK_FR ? 1.0 : 0.0)
                               : (bk == SIMPLEX_BK_UP || bk == SIMPLEX_BK_FR ? 1.0 : 0.0);
    // w is the slope of the summed infeasibility along the step, g and q the linear and quadratic
    // terms of its squares, and rho the nearest breakpoint.
    double w = own, q = own, g = 0.0, rho = DBL_MAX;
    for (int64_t e = At->ptrb[i]; e < At->ptre[i]; ++e) {
      const int32_t j = At->sub[e];
      const double a = At->val[e];
      const int32_t key = KEY[j];
      if (std::fabs(a) <= kMinEntry || fixedlike(key)) continue;
      // dx_j changes by -a * (dir * t).
      const bool resist = dir < 0 ? (key == SIMPLEX_BK_LO && a < 0.0) || (key == SIMPLEX_BK_UP && a > 0.0)
                                  : (key == SIMPLEX_BK_LO && a > 0.0) || (key == SIMPLEX_BK_UP && a < 0.0);
      const double dx = DX[j];
      if (resist) {
        // Already infeasible or about to be: these get worse from the first moment, so they weigh
        // against the step. Other resisting columns only limit rho.
        if (mark[j] || std::fabs(dx) < tol) {
          w += std::fabs(a), g += std::fabs(dx * a), q += a * a;
        } else {
          rho = std::min(rho, std::fabs(dx / a));
        }
      } else if (mark[j]) {
        rho = std::min(rho, std::fabs(dx / a));
        w -= std::fabs(a), g -= std::fabs(dx * a), q += a * a;
      }
    }
    double t = 0.0;
    // -g / q minimizes the sum of squares. One lower-key column with dx = -6 and a = 2, moving
    // down, gives g = -12 and q = 4, so t = 3 and dx reaches 0; with own = 1, q = 5 and t = 2.4,
    // leaving dx at -1.2.
    if (std::fabs(q) >= tol && std::fabs(g) >= tol)
      t = -g / q;
    else if (w < -tol)
      t = rho;
    // Written as a negation so that NaN is refused too, along with negative steps and a rho still
    // at DBL_MAX.
    if (!(t > tol && t < kMaxDual)) return 0.0;
    const double delta = dir * t;
    Y[i] += delta;
    for (int64_t e = At->ptrb[i]; e < At->ptre[i]; ++e) {
      const int32_t j = At->sub[e];
      DX[j] -= At->val[e] * delta;
      if (fixedlike(KEY[j])) continue;
      const bool now = infeasible(KEY[j], DX[j], tol);
      // Keeps *c equal to the number of marks, which sweeps relies on to stop early.
      if (mark[j] && !now) --*c;
      if (!mark[j] && now) ++*c;
      mark[j] = now;
    }
    return t;
  }

  void sweeps(double *save) {
    double s = 0.0;
    int32_t c = recount(&s);
    if (c == 0) return;
    // save must hold m values; it is the way back if the sweeps end worse than they began.
    std::copy(Y, Y + m, save);
    const int32_t c0 = c;
    const double s0 = s;
    for (int32_t sweep = 0; sweep < 5; ++sweep) {
      const int32_t before = c;
      for (int32_t i = 0; i < m && c > 0; ++i) {
        // Only rows with a reduced cost near zero are tried. Since trymove changes Y[i], the test
        // sees the moves made earlier.
        if (!(std::fabs(d->cc[i] + Y[i]) < tol)) continue;
        if (trymove(i, -1, &c) == 0.0) (void)trymove(i, 1, &c);
      }
      c = recount(&s);
      if (c == before) break;
    }
    // Only the duals are put back. DX still belongs to the rejected ones, so the caller has to
    // form the reduced costs again.
    if (c > c0 || s > s0) std::copy(save, save + m, Y);
  }
};

int32_t collen(const spmat *A, int32_t j) { return static_cast<int32_t>(A->ptre[j] - A->ptrb[j]); }

}  // namespace

// The two branches meet at m = 250, where 2 * 250 / 5 is 100; m = 1000 gives 400.
int32_t dsimplex_crashlenlimit(int32_t m) { return m < 250 ? 100 : 2 * m / 5; }

// Short columns use their length, ranged ones 15 more. Longer ones start at 15 or 40 and lose one
// for each density limit they stay under: with m = 100 and len = 8 all three apply, giving 12, or
// 37 when ranged.
int32_t dsimplex_crashprio(int32_t bk, int32_t len, int32_t m) {
  if (len == 1) return 1;
  const bool ra = bk == SIMPLEX_BK_RA;
  if (len <= 4) return ra ? len + 15 : len;
  int32_t p = ra ? 40 : 15;
  if (len < 0.3 * m) --p;
  if (len < 0.2 * m) --p;
  if (len < 0.1 * m) --p;
  return p;
}

void dsimplex_crash(dsimplex_data *d, const dsimplex_bounds *bnd, const dsimplex_bounds *org,
                    int32_t *changed) {
  sysenv *sys = d->sys;
  const simplex_param *param = d->param;
  simplex_info *info = d->info;
  const int32_t m = d->numcon, n = d->numvar, k = info->curkind;
  const double tol = param->tols[k];
  sysenv_printbegin(sys, "dual crash", param->loglevel, 1);
  *changed = 0;
  auto count = [&] {
    int32_t c = 0;
    // Basis entries below m name constraint activities, so those from m upwards are counted.
    for (int32_t p = 0; p < m; ++p) c += d->basis[p] >= m;
    return c;
  };
  if (param->crash[k] == 0) return;
  if (param->hotstart != 0) {
    *changed = count();
    return;
  }
  // At least one element each, so that an empty problem does not request zero bytes.
  const size_t um = static_cast<size_t>(std::max(m, 1)), un = static_cast<size_t>(std::max(n, 1));
  int32_t *rowstat = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, um);
  int32_t *rowprio = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, um);
  int32_t *colstat = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, un);
  int32_t *colprio = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, un);
  int32_t *skx0 = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, un);
  // Null until allocated, which lets release run from any exit.
  int32_t *mark = nullptr, *collevel = nullptr, *rowlevel = nullptr, *wkey = nullptr;
  auto release = [&] {
    for (int32_t *p : {rowstat, rowprio, colstat, colprio, skx0, mark, collevel, rowlevel, wkey})
      if (p) sysenv_free(sys, kSrc, __LINE__, p);
  };
  if (!rowstat || !rowprio || !colstat || !colprio || !skx0) {
    info->resp = SIMPLEX_NOMEM;
    release();
    *changed = count();
    return;
  }
  const spmat *A = d->acol, *At = d->arow;
  // The cast keeps the fraction: with m = 10, n = 164 gives exactly 15 and is not wide, while n =
  // 165 is.
  const bool wide = static_cast<double>(n + 1) / (m + 1) > 15.0;

  if (param->crash[k] > 40) {
    mark = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max(m, n)) + 1);
    collevel = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, un);
    rowlevel = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, um);
    wkey = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, un);
    // rws later holds the m saved duals of the sweeps, so a shorter work array is treated as a
    // memory shortage.
    if (!mark || !collevel || !rowlevel || !wkey || d->rwsz < m) {
      info->resp = SIMPLEX_NOMEM;
      release();
      *changed = count();
      return;
    }
    int32_t finite = -1;
    DualCrash c{d, bnd, m, n, tol, mark, collevel, rowlevel, wkey, d->y, d->slx, bnd->bkx, &finite};
    const int32_t c0 = c.recount(nullptr);
    bool inwide = false, moves = c0 > 0;
    if (wide) {
      for (int32_t j = 0; j < n; ++j) {
        const int32_t bk = bnd->bkx[j];
        // Two-sided columns take the bound nearer zero as their only one, upper on a tie: [-5, 2]
        // becomes an upper key, [0, 10] a lower one. Their reduced costs can then count as
        // infeasible.
        wkey[j] = !fixedlike(bk) ? bk
                  : std::fabs(bnd->bux[j]) <= std::fabs(bnd->blx[j]) ? SIMPLEX_BK_UP
                                                                     : SIMPLEX_BK_LO;
      }
      // The working duals start from the current ones (zero from the
      // slack basis with zero constraint costs).
      std::copy(d->y, d->y + m, d->suc);
      DualCrash w{d, bnd, m, n, tol, mark, collevel, rowlevel, wkey, d->suc, d->sux, wkey, &finite};
      const int32_t c1 = w.recount(nullptr);
      if (c1 > 0) {
        // From here c works on suc, sux and the working keys, so the sweeps below do too.
        c = w, inwide = true, moves = true;
        c.levels(c1);
      } else {
        moves = c0 > 0;
        if (moves) (void)c.recount(nullptr);
      }
    } else if (moves) {
      c.levels(c0);
    }
    if (moves) c.sweeps(d->rws);
    if (inwide) {
      std::copy(d->suc, d->suc + m, d->y);
      // suc and sux were only scratch here; later code subtracts them from slc and slx, so they go
      // back to zero.
      std::fill(d->suc, d->suc + m, 0.0);
      std::fill(d->sux, d->sux + n, 0.0);
    }
    // Without moves the duals and reduced costs are still those of the
    // first count.
    if (moves) {
      // Needed even after sweeps, which may have restored the duals without their reduced costs,
      // and after the wide mode, which left slx untouched.
      DualCrash r{d, bnd, m, n, tol, mark, collevel, rowlevel,
                  wkey, d->y, d->slx, bnd->bkx, &finite};
      r.reduced();
    }
    for (int32_t i = 0; i < m; ++i) d->slc[i] = d->cc[i] + d->y[i];
  }

  bool slack = m > 0;
  for (int32_t p = 0; p < m && slack; ++p) slack = d->basis[p] < m;
  if (slack) {
    // All priorities are capped by L, so tiny problems lose the distinctions: m = 3 and n = 2 give
    // L = 1 and t1 = t2 = t4 = 1.
    const int32_t L = std::max(m, n) / 2;
    const int32_t t1 = std::min(1, L), t2 = std::min(2, L), t4 = std::min(4, L);
    auto rowsatbound = [&] {
      for (int32_t i = 0; i < m; ++i) {
        const int32_t bk = bnd->bkc[i];
        int32_t st = SIMPLEX_SK_LO;
        double v = bnd->blc[i];
        // A ranged row goes to the bound of smaller size, the lower one on a tie.
        if (bk == SIMPLEX_BK_UP || (bk == SIMPLEX_BK_RA && std::fabs(bnd->blc[i]) > std::fabs(bnd->buc[i])))
          st = SIMPLEX_SK_UP, v = bnd->buc[i];
        else if (bk == SIMPLEX_BK_FX)
          st = SIMPLEX_SK_FX;
        else if (bk == SIMPLEX_BK_FR)
          st = SIMPLEX_SK_SB, v = 0.0;
        d->skc[i] = st;
        d->xc[i] = v;
        rowstat[i] = st;
      }
    };
    // A column meeting no candidate row only gets the lowest priority.
    auto offer = [&](int32_t j) {
      bool meets = false;
      // A row status of 2 takes the row out of the candidates. An empty column meets none.
      for (int64_t e = A->ptrb[j]; e < A->ptre[j] && !meets; ++e) meets = rowstat[A->sub[e]] != 2;
      if (!meets) {
        colprio[j] = t1;
        return false;
      }
      colstat[j] = 2;
      return true;
    };
    // The slack basis with its activities at A x.
    auto slackbasis = [&] {
      // xc has to be cleared completely before the column loop adds to it.
      for (int32_t i = 0; i < m; ++i) d->basis[i] = i, d->skc[i] = SIMPLEX_SK_BS, d->xc[i] = 0.0;
      for (int32_t j = 0; j < n; ++j)
        for (int64_t e = A->ptrb[j]; e < A->ptre[j]; ++e) d->xc[A->sub[e]] += A->val[e] * d->xx[j];
    };
    auto crash = [&] {
      // simplex_crash may have changed statuses before it fails, so the old ones are kept for the
      // way back.
      std::copy(d->skx, d->skx + n, skx0);
      if (simplex_crash(sys, param, info, m, n, A, At, bnd->bkc, bnd->blc, bnd->buc, bnd->bkx,
                        bnd->blx, bnd->bux, d->basis, nullptr, d->skc, d->skx, nullptr, d->xx,
                        rowstat, colstat, rowprio, colprio, d->o, d->iwsz, d->iws, d->rwsz,
                        d->rws, 2) != 0) {
        // The list is not meaningful then: back to the slack basis.
        info->resp = SIMPLEX_NOMEM;
        std::copy(skx0, skx0 + n, d->skx);
        slackbasis();
      }
    };
    bool first = false, second = false;
    // First selection: free columns first.
    rowsatbound();
    bool rows = false;
    for (int32_t i = 0; i < m; ++i) {
      const int32_t bk = bnd->bkc[i];
      const double dd = std::fabs(d->slc[i]);
      if (bk == SIMPLEX_BK_FX) {
        rowprio[i] = dd <= tol ? t4 : t1;
      } else if (dd > tol) {
        rowprio[i] = t2;
      } else if (bk == SIMPLEX_BK_FR) {
        // A free row with a zero reduced cost gains nothing by leaving the basis, so it is
        // withdrawn.
        rowstat[i] = 2, rowprio[i] = 0;
      } else {
        rowprio[i] = t1;
      }
      rows = rows || rowstat[i] != 2;
    }
    if (rows && n > 0) {
      bool cols = false;
      for (int32_t j = 0; j < n; ++j) {
        colstat[j] = d->skx[j], colprio[j] = 0;
        const int32_t len = collen(A, j);
        if (std::fabs(d->slx[j]) < tol && len == 1)
          colprio[j] = t1;
        else if (org->bkx[j] == SIMPLEX_BK_FR && len > 0)
          colprio[j] = std::min(len, L);
        else
          continue;
        // offer must stand first: it sets the column's status, and the other order would skip it
        // once cols is true.
        cols = offer(j) || cols;
      }
      if (cols) crash(), first = true;
    }
    if (!first && info->resp == 0) {
      rowsatbound();
      rows = false;
      for (int32_t i = 0; i < m; ++i) {
        const int32_t bk = bnd->bkc[i];
        const double dd = std::fabs(d->slc[i]);
        if (bk == SIMPLEX_BK_FX)
          rowprio[i] = dd <= tol ? t4 : t1;
        else if (dd <= tol)
          rowstat[i] = 2, rowprio[i] = 0;
        else
          rowprio[i] = t2;
        rows = rows || rowstat[i] != 2;
      }
      if (rows && n > 0) {
        const int32_t L0 = dsimplex_crashlenlimit(m);
        bool cols = false;
        for (int32_t j = 0; j < n; ++j) {
          colstat[j] = d->skx[j], colprio[j] = 0;
          const int32_t len = collen(A, j), bk = bnd->bkx[j];
          // Leaves out basic, long and fixed columns and those whose reduced cost is not near
          // zero; the negated test also drops NaN.
          if (d->skx[j] == SIMPLEX_SK_BS || len >= L0 || !(std::fabs(d->slx[j]) < tol) ||
              bk == SIMPLEX_BK_FX)
            continue;
          // With m = n = 20 the cap is 10: a plain column of length 3 keeps 3, a ranged one falls
          // from 18 to 10.
          colprio[j] = std::min(dsimplex_crashprio(bk, len, m), L);
          cols = offer(j) || cols;
        }
        if (cols) crash(), second = true;
      }
    }
    if (!second) {
      for (int32_t p = 0; p < m; ++p) {
        const int32_t j = d->basis[p];
        // Brings the statuses in line with the basis list; entries from m + n upwards name neither
        // a constraint nor a variable and are passed over.
        if (j < m)
          d->skc[j] = SIMPLEX_SK_BS;
        else if (j < m + n)
          d->skx[j - m] = SIMPLEX_SK_BS;
      }
      // No selection ran, yet rowsatbound has already written nonbasic statuses and bound values
      // over the rows, so the slack basis is written again.
      if (!first) slackbasis();
    }
  }
  release();
  *changed = count();
}
