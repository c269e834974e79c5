// Pricing of the primal simplex and its restricted column set.
#include "simplex/psimplexprice.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "cpub/workcount.h"
#include "simplex/psimplexrow.h"
#include "simplex/simplex.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexcand.h"
#include "simplex/usimplexvec.h"

// Picks the entering variable. psimplex_price gathers the state in a Pricer and sends method 1 to
// a cyclic partial scan that computes reduced costs from the duals, and the others to a candidate
// pool walked from a random place. The pool relies on maintained reduced costs and is refilled
// when it runs empty or proves stale. Methods 6 to 9 fill it from a restricted column set, which
// rebuild() renews from a pricing of all columns. Pool, set, stamps and random state carry over
// from call to call.
static const char *const kSrc = "src/simplex/psimplexprice";

namespace {

constexpr int32_t kTimerPrice = 2;

// Pool rule of methods 2..9.
bool pooleligible(int32_t sk, double d, double tol) {
  // A variable at its upper bound can only go down, which pays when d is positive; at its lower
  // bound the reverse. A superbasic may go either way. Basic and fixed ones fall to the default.
  switch (sk) {
    case SIMPLEX_SK_SB: return std::fabs(d) > tol;
    case SIMPLEX_SK_UP: return d > tol;
    case SIMPLEX_SK_LO: return d < -tol;
    default: return false;
  }
}

// Partial rule of method 1.
bool partialeligible(int32_t sk, double d, double tol) {
  // Unlike the pool rule, a status not named here is treated as free to move both ways instead of
  // being refused.
  switch (sk) {
    case SIMPLEX_SK_BS:
    case SIMPLEX_SK_FX: return false;
    case SIMPLEX_SK_UP: return d > tol;
    case SIMPLEX_SK_LO: return d < -tol;
    default: return d < -tol || d > tol;
  }
}

// Everything pricing reads, gathered once per call.
struct Pricer {
  sysenv *sys;
  const simplex_param *param;
  simplex_info *info;
  // Variables share one index: 0 to m-1 are the rows, m to N-1 the columns, so column j is m + j.
  // N itself serves as "none".
  int32_t m, n, N, method, phase, kind;
  double tol;
  usimplex_candlist *pool;
  const double *cc, *cx;
  const spmat *A;
  spmat *At;
  int64_t *rowcopynnz;
  const int32_t *bkx, *skc, *skx;
  // A nonzero phase reads cc, cx, y and djx; phase zero reads y1 and djx1, where the costs count
  // as zero.
  const double *y1, *y;
  double *djx1, *djx;
  const double *rowweights;
  double *colweights;
  int32_t *extracount, *extralist, *extramarks;
  // The first setsize entries of setlist are the set, and setflags marks the same columns.
  // setstamp holds the iteration at which a column was last found eligible or visited in a walk.
  int32_t *setsize, *setlist, *setflags, *setstamp;
  int32_t restrictp;
  double rho;  // (update-pool entries + U nonzeros) / m
  int32_t lastfactor;  // iteration of the last refactorization
  const double *keyfac;  // the walk's factor per item: 100 for a free column, else 1
  psimplex_setrows *setrows;  // the set's row-wise copy, or null

  int32_t iter() const { return info->kindcount[kind].iter; }
  bool weighted() const { return method != 1 && method != 2 && method != 6; }
  bool restricted() const { return method >= 6; }
  int32_t status(int32_t k) const { return k < m ? skc[k] : skx[k - m]; }
  // Maintained reduced cost.
  double dmaint(int32_t k) const {
    // The column belonging to row k is minus a unit vector, so its reduced cost is the cost plus
    // the dual, and no matrix access is needed.
    if (k < m) return phase ? cc[k] + y[k] : y1[k];
    return phase ? djx[k - m] : djx1[k - m];
  }
  // Reduced cost from the duals.
  double dfresh(int32_t k) const {
    if (k < m) return phase ? cc[k] + y[k] : y1[k];
    const int32_t j = k - m;
    return phase ? cx[j] - psimplex_coldot(A, j, y) : -psimplex_coldot(A, j, y1);
  }
  // With d = -4 and weight 2 the weighted key is 8, the plain one 4. Weights must be positive.
  double key(int32_t k, double d) const {
    if (!weighted()) return std::fabs(d);
    return d * d / (k < m ? rowweights[k] : colweights[k - m]);
  }
  void offer(int32_t k) {
    const double d = dmaint(k);
    if (!pooleligible(status(k), d, tol)) return;
    usimplex_candset(sys, pool, k, key(k, d));
    if (k >= m) setstamp[k - m] = iter();
  }
  // offer() over the rows and the columns (the restricted set's only), with
  // the pool's arrays, the phase and the method taken once.
  void fill() {
    int32_t *const mark = pool->mark, *const list = pool->list;
    double *const score = pool->score;
    int32_t cnt = pool->count;
    const int32_t stamp = iter();
    const bool w = weighted();
    const double t = tol;
    auto put = [&](int32_t k, double d, double wk) {
      // The mark keeps a member from being listed twice; a second put only replaces its score.
      if (!mark[k]) mark[k] = 1, list[cnt++] = k;
      score[k] = w ? d * d / wk : std::fabs(d);
    };
    for (int32_t i = 0; i < m; ++i) {
      const double d = phase ? cc[i] + y[i] : y1[i];
      if (pooleligible(skc[i], d, t)) put(i, d, rowweights[i]);
    }
    const double *const dj = phase ? djx : djx1;
    auto col = [&](int32_t j) {
      const double d = dj[j];
      if (pooleligible(skx[j], d, t)) put(m + j, d, colweights[j]), setstamp[j] = stamp;
    };
    if (restricted()) {
      for (int32_t k = 0; k < *setsize; ++k) col(setlist[k]);
    } else {
      for (int32_t j = 0; j < n; ++j) col(j);
    }
    pool->count = cnt;
  }
  void rebuild();
  int32_t partial(int32_t phaseonemethod, int32_t selection, double *dq);
  int32_t frompool(double *dq);
};

// Looks for candidates from where the last call stopped, adds them to what the pool still holds
// and pops the best. Returns N when nothing was popped.
int32_t Pricer::partial(int32_t phaseonemethod, int32_t selection, double *dq) {
  int32_t mark1, mark3, cap;
  if (N <= 9999)
    mark1 = N / 100, mark3 = N / 3, cap = 15;
  else if (N <= 29999)
    mark1 = N / 250, mark3 = N / 5, cap = 20;
  else if (N <= 49999)
    mark1 = N / 450, mark3 = N / 7, cap = 25;
  else
    mark1 = N / 700, mark3 = N / 9, cap = 35;
  const int32_t mark2 = 10 * mark1;
  const int32_t start = pool->spare % N;
  uint64_t work = 0;
  // The pool outlives the call while the duals change, so in these modes its old members are
  // priced again. Those no longer eligible get score zero before the pruning. The random term,
  // scaled by tol, separates equal keys.
  if (phaseonemethod == 1 || phaseonemethod == 2) {
    for (int32_t p = 0; p < pool->count; ++p) {
      const int32_t k = pool->list[p];
      double d;
      if (k < m) {
        d = dmaint(k);
      } else {
        d = dfresh(k);
        work += static_cast<uint64_t>(A->ptre[k - m] - A->ptrb[k - m]);
      }
      const int32_t sk = status(k);
      if (!partialeligible(sk, d, tol)) {
        pool->score[k] = 0.0;
      } else {
        double v = std::fabs(d) + usimplex_rand(&info->randstate) * tol;
        if (k >= m && sk == SIMPLEX_SK_SB) v *= 100.0;
        pool->score[k] = v;
      }
    }
    usimplex_candsortprune(pool, tol);
  }
  const int32_t it = iter();
  // On every thousandth iteration with selection 10 the early stop below is switched off.
  const bool fullscan = selection == 10 && it > 0 && it % 1000 == 0;
  int32_t t = 0;
  bool stopped = false;
  // k = (start + t) mod N, stepped without a division.
  for (int32_t k = start; t < N; ++t, k = k + 1 == N ? 0 : k + 1) {
    // A marked variable is in the pool already, so it is passed over without computing its reduced
    // cost again.
    if (!pool->mark[k]) {
      const int32_t sk = status(k);
      double d = 0.0;
      bool look = true;
      if (k < m) {
        work += 1;
        d = dmaint(k);
      } else if (sk == SIMPLEX_SK_BS || sk == SIMPLEX_SK_FX) {
        // Fixed and basic columns are ruled out before the dot product, the costly part of a look.
        look = false;
      } else {
        work += static_cast<uint64_t>(A->ptre[k - m] - A->ptrb[k - m]);
        d = dfresh(k);
      }
      if (look && partialeligible(sk, d, tol)) {
        const double v = (k >= m && sk == SIMPLEX_SK_SB) ? std::fabs(100.0 * d) : std::fabs(d);
        usimplex_candinsert(pool, k, cap, v, tol);
      }
    }
    // The longer the scan, the fewer candidates satisfy it. For N = 9000 it stops once t exceeds
    // 90 with 15 candidates, 900 with 2, or 3000 with 8.
    if (!fullscan) {
      const int32_t c = pool->count;
      if ((t > mark1 && c >= cap) || (t > mark2 && c >= 0.1 * cap) ||
          (t > mark3 && c >= 0.5 * cap)) {
        stopped = true;
        break;
      }
    }
  }
  // The next call takes this modulo N: it resumes at the last position looked at, or at the same
  // start after a full round.
  pool->spare = stopped ? start + t : start + N;
  int32_t q = N;
  *dq = 0.0;
  int32_t j = -1;
  double v = 0.0;
  // The popped key may date from an earlier call, so the reduced cost is computed again for the
  // caller.
  if (usimplex_candpopbest(pool, &j, &v)) {
    q = j;
    *dq = dfresh(q);
    if (q >= m) work += static_cast<uint64_t>(A->ptre[q - m] - A->ptrb[q - m]);
  }
  // A rare draw empties the pool, so that old keys don't stay in it for good.
  if (usimplex_rand(&info->randstate) > 0.995) usimplex_candclear(pool);
  workcount_addu64(&info->pricework, work);
  return q;
}

// Bounds how many nonzero members one walk may visit. The bound grows with rho, since dearer
// iterations justify a more careful choice. For method 2 with h = 12000, m = 10000, n = 40000 and
// rho = 1 it is max(200, 1000) = 1000, below the caps of 5000, 3000 and 15000.
int32_t psimplex_scanlimit(int32_t method, int32_t h, int32_t m, int32_t n, int32_t setsize,
                           double rho, int32_t iter) {
  auto I = [](double x) { return static_cast<int32_t>(x); };
  int32_t lim;
  if (method <= 5) {
    const double N = static_cast<double>(m) + n;
    if (rho < 1.5)
      lim = std::min({std::max(h / 60, 1000), I(0.1 * N), 3000});
    else if (rho < 2)
      lim = std::min({std::max(h / 10, 2000), I(0.2 * N), 5000});
    else if (rho < 3)
      lim = std::min({std::max(h / 6, 3000), I(0.4 * N), 10000});
    else if (rho < 5)
      lim = std::min({std::max(h / 3, 5000), I(0.5 * N), 20000});
    else
      lim = std::min(h, 40000);
    lim = std::min(lim, I(0.3 * N));
  } else {
    const double e = static_cast<double>(m) + setsize;
    if (rho < 1.5)
      lim = std::min({std::max(h / 10, 500), I(0.4 * e), 1000});
    else if (rho < 2)
      lim = std::min({std::max(h / 7, 1000), I(0.5 * e), 2000});
    else if (rho < 3)
      lim = std::min({std::max(h / 5, 2500), I(0.6 * e), 8000});
    else if (rho < 5)
      lim = std::min({std::max(h / 3, 5000), I(0.7 * e), 15000});
    else
      lim = std::min(h, 40000);
    lim = std::min(lim, I(0.8 * e));
  }
  // Long runs look at more candidates. The thresholds are tested from the largest down, as passing
  // a larger one implies the smaller. With m = 10000 and n = 40000 the limit doubles after
  // iteration 18000, and is five times as large after 28000.
  if (iter > 0.4 * n + 3.0 * m)
    lim *= 10;
  else if (iter > 2.0 * m + 0.2 * n)
    lim *= 5;
  else if (iter > m + 0.2 * n)
    lim *= 2;
  // The floor of 10 may exceed h; the walk then simply ends with its positions.
  return std::max(std::min(lim, h), 10);
}

}  // namespace

// Removes every member with score zero. On entry zpos holds the nz zero positions met in the first
// visited steps of the walk; the rest of the list is searched here. When there are more than cap,
// positions are given up for a sweep over the whole list; cap = -1 asks for that sweep at once.
void psimplex_dropzeros(usimplex_candlist *pool, int32_t cut, bool back, int32_t visited,
                        int32_t *zpos, int32_t nz, int32_t cap) {
  int32_t *const list = pool->list;
  int32_t *const mark = pool->mark;
  const double *const score = pool->score;
  const int32_t h = pool->count;
  // The rest of the walk's order, from where it stopped: positions [a, b),
  // upwards or downwards.
  auto rest = [&](int32_t a, int32_t b, bool down) {
    // One zero beyond cap is enough to choose the sweep, so the search ends there. It is counted
    // but not stored.
    for (int32_t i = a; i < b && nz <= cap; ++i) {
      const int32_t pos = down ? a + b - 1 - i : i;
      if (score[list[pos]] != 0.0) continue;
      if (nz < cap) zpos[nz] = pos;
      ++nz;
    }
  };
  if (visited < h) {
    // A backward walk takes cut-1 down to 0, then h-1 down to cut. With h = 10, cut = 4 and 6
    // visited, positions 3 to 0, 9 and 8 are done, which leaves 7 down to 4.
    if (back) {
      if (visited < cut) {
        rest(0, cut - visited, true);
        rest(cut, h, true);
      } else {
        rest(cut, h - (visited - cut), true);
      }
    } else if (visited < h - cut) {
      rest(cut + visited, h, false);
      rest(0, cut, false);
    } else {
      rest(cut + visited - h, cut, false);
    }
  }
  if (nz > cap) {
    // Backwards, so that the member moved into a freed place was seen.
    for (int32_t p = pool->count - 1; p >= 0; --p) {
      const int32_t k = list[p];
      if (score[k] != 0.0) continue;
      list[p] = list[--pool->count];
      mark[k] = 0;
    }
    return;
  }
  // The same pass from the positions: in the walk's order they are two
  // sorted runs, split at cut. The writes stay below h, clear of zpos.
  int32_t s = 0;
  while (s < nz && (back ? zpos[s] < cut : zpos[s] >= cut)) ++s;
  int32_t c = h;
  auto drop = [&](int32_t p) {
    // The mark must go first, because the next line overwrites list[p].
    mark[list[p]] = 0;
    list[p] = list[--c];
  };
  // Either branch drops from the highest position to the lowest, so the member moved down from the
  // end is never a pending zero. With 6 members and zeros at 1 and 4, dropping 4 moves the last
  // member there, and dropping 1 then moves that same one on.
  if (back) {
    for (int32_t i = s; i < nz; ++i) drop(zpos[i]);
    for (int32_t i = 0; i < s; ++i) drop(zpos[i]);
  } else {
    for (int32_t i = s - 1; i >= 0; --i) drop(zpos[i]);
    for (int32_t i = nz - 1; i >= s; --i) drop(zpos[i]);
  }
  pool->count = c;
}

namespace {

// Picks from the pool, refilling it as needed, and returns N when there is no candidate. c counts
// the rounds that found nothing usable: after the first the pool is refilled, and a second one
// ends the search.
int32_t Pricer::frompool(double *dq) {
  int32_t q = N;
  *dq = 0.0;
  // Each attempt either takes a pick or clears the pool; a pick from a
  // freshly filled pool passes, so a few attempts always settle it.
  int32_t c = 0;
  for (int32_t attempt = 0; attempt < 8; ++attempt) {
    if (restricted() && c == 0) {
      // The set is due for renewal on each 5000th iteration since the last rebuild, or after 500
      // when the pool has shrunk more than tenfold. A pool of 2000 at the rebuild and 150 now
      // gives 2000 / 151, about 13, and is due.
      const int32_t k = iter() - info->lastrefresh + 1;
      const bool due = (k % 5000 == 0) ||
                       (static_cast<double>(info->prevpoolsize) / (pool->count + 1) > 10.0 &&
                        k > 500);
      if (due) {
        if (pool->count == 0) fill();
        rebuild();
      } else if (pool->count == 0) {
        // An empty fill speaks only for the rows and the set. Columns outside it may still be
        // eligible, so rebuild() prices them all before "none" can be the answer.
        fill();
        if (pool->count == 0) rebuild();
      }
    } else if (pool->count == 0) {
      fill();
      if (restricted() && pool->count == 0) rebuild();
    }
    const int32_t h = pool->count;
    if (h == 0) {
      if (c > 0) return N;
      ++c;
      continue;
    }
    info->quecount[kind] += 2;
    info->quelen[kind] += 2 * static_cast<int64_t>(h);
    const int32_t limit = psimplex_scanlimit(method, h, m, n, *setsize, rho, iter());
    // When the pool or the limit covers a large share of the variables, the walk runs over all
    // indices and tests marks instead of following the list. With N = 1000 and no set, 350 members
    // exceed 300, so L is 1000.
    const bool whole = restricted() ? std::max(h, limit) > 0.5 * (m + *setsize)
                                    : std::max(h, limit) > 0.3 * N;
    const int32_t L = whole ? (restricted() ? m + *setsize : N) : h;
    // The min keeps the cut a valid position even if the draw is 1.
    const int32_t cut = std::min(static_cast<int32_t>(usimplex_rand(&info->randstate) * L), L - 1);
    const bool back = usimplex_rand(&info->randstate) > 0.5;
    // Every member visited counts once, as a zero or not.
    int32_t best = -1, second = -1, counted = 0, zeros = 0;
    double bestv = 0.0, secondv = 0.0;
    // The walk covers the L positions once, from the cut round to it,
    // forwards or backwards: as two plain ranges, with the direction and
    // the kind of position list decided outside the loops. The random
    // state and the stamp live in locals during the walk (the stamps'
    // stores would otherwise reload them).
    int32_t rs = info->randstate;
    const int32_t stamp = iter(), mm = m;
    const int32_t *const plist = pool->list, *const pmark = pool->mark;
    const double *const pscore = pool->score, *const kf = keyfac;
    int32_t *const stamps = setstamp;
    // The zeros' positions go to the list's unused tail.
    int32_t *const zpos = pool->list + h;
    const int32_t zcap = pool->n - h;
    auto scan = [&](auto draw) __attribute__((always_inline)) {
      // listed: k comes from the pool's list, whose members are all marked.
      // A listed zero's position is kept for its removal (v is 0 exactly
      // when the score is: the factor is at least 1).
      auto visit = [&](int32_t k, int32_t pos, auto listed) {
        if (!decltype(listed)::value && !pmark[k]) return;
        // The factor is 1 or 100: exact, as a separate scaling of the key was.
        const double v = pscore[k] * (1.0 + 0.05 * draw()) * kf[k];
        if (v == 0.0) {
          if (decltype(listed)::value && zeros < zcap) zpos[zeros] = pos;
          ++zeros;
          return;
        }
        // Only nonzero members count towards the limit; zeros are passed without using it up.
        ++counted;
        if (k >= mm) stamps[k - mm] = stamp;
        if (v > bestv) {
          second = best, secondv = bestv;
          best = k, bestv = v;
        } else if (v > secondv) {
          second = k, secondv = v;
        }
      };
      auto walk = [&](auto at, auto listed) {
        if (back) {
          for (int32_t pos = cut - 1; pos >= 0 && counted < limit; --pos)
            visit(at(pos), pos, listed);
          for (int32_t pos = L - 1; pos >= cut && counted < limit; --pos)
            visit(at(pos), pos, listed);
        } else {
          for (int32_t pos = cut; pos < L && counted < limit; ++pos) visit(at(pos), pos, listed);
          for (int32_t pos = 0; pos < cut && counted < limit; ++pos) visit(at(pos), pos, listed);
        }
      };
      if (!whole)
        walk([&](int32_t pos) { return plist[pos]; }, std::true_type{});
      else if (!restricted())
        walk([](int32_t pos) { return pos; }, std::false_type{});
      else
        walk([&](int32_t pos) { return pos < mm ? pos : mm + setlist[pos - mm]; },
             std::false_type{});
    };
    if (usimplex_randfastok(rs)) {
      uint32_t u = static_cast<uint32_t>(rs);
      scan([&u] { return usimplex_randfast(&u); });
      rs = static_cast<int32_t>(u);
    } else {
      scan([&rs] { return usimplex_rand(&rs); });
    }
    // The state must be back before the next draw from info, or that draw would repeat the walk's
    // numbers.
    info->randstate = rs;
    // Members whose key went to zero leave the pool.
    if (!whole && zeros > 0)
      psimplex_dropzeros(pool, cut, back, counted + zeros, zpos, zeros, zcap);
    else if (whole && counted < zeros)
      psimplex_dropzeros(pool, 0, false, 0, zpos, 0, -1);
    if (best < 0) {
      // Only stale keys: like an empty pool, refilled once from current
      // values before the answer is "none".
      usimplex_candclear(pool);
      if (c > 0) return N;
      ++c;
      continue;
    }
    int32_t pick = best;
    // Now and then the runner-up is taken, which varies the path through the vertices.
    if (second >= 0 && usimplex_rand(&info->randstate) < 0.3) pick = second;
    // The key may be older than the current reduced costs, so the pick is checked against the
    // maintained value and status. Entry to the pool needs more than tol but half of it suffices
    // here, so a member that shrank a little is still accepted.
    const double d = dmaint(pick);
    const int32_t sk = status(pick);
    bool ok;
    if (d <= -0.5 * tol)
      ok = sk != SIMPLEX_SK_BS && sk != SIMPLEX_SK_UP && sk != SIMPLEX_SK_FX;
    else
      ok = d >= 0.5 * tol && sk != SIMPLEX_SK_BS && sk != SIMPLEX_SK_LO && sk != SIMPLEX_SK_FX;
    if (ok) {
      q = pick;
      *dq = d;
      return q;
    }
    // A failed pick shows that the keys are stale. The pool is dropped whole, and c goes down so
    // that the refill gets its own chance.
    usimplex_candclear(pool);
    c = std::max(c - 1, 0);
  }
  return q;
}

// Renews the restricted set: prices all columns from the duals, sets a target size, trims or pads
// the set to about that size, then refills the pool from it and packs the row-wise copy for it. A
// column outside the set is not offered again until a later rebuild.
void Pricer::rebuild() {
  const int32_t s = iter();

  usimplex_candclear(pool);
  const bool w = weighted();
  {
    // The pool's arrays, the matrix and the phase taken once: the stores
    // would otherwise make every step reload them.
    int32_t *const mark = pool->mark, *const list = pool->list;
    double *const score = pool->score;
    int32_t cnt = pool->count;
    const int64_t *const ab = A->ptrb, *const ae = A->ptre;
    const int32_t *const asub = A->sub;
    const double *const aval = A->val;
    const double t = tol;
    double *const dj = phase ? djx : djx1;
    // ph carries the phase as a type, so the choice of formula is made at compile time and not per
    // column. The fresh values replace the maintained ones for every column, in the set or not.
    auto sweep = [&](auto ph) {
      for (int32_t j = 0; j < n; ++j) {
        const double d = decltype(ph)::value ? cx[j] - psimplex_coldot(ab[j], ae[j], asub, aval, y)
                                             : -psimplex_coldot(ab[j], ae[j], asub, aval, y1);
        dj[j] = d;
        if (pooleligible(skx[j], d, t)) {
          const int32_t k = m + j;
          if (!mark[k]) mark[k] = 1, list[cnt++] = k;
          score[k] = w ? d * d / colweights[j] : std::fabs(d);
          setstamp[j] = s;
        }
      }
    };
    if (phase)
      sweep(std::true_type{});
    else
      sweep(std::false_type{});
    pool->count = cnt;
  }
  // For method 6 with phase set the rows stay out here, so they do not raise the target size; the
  // fill() further down offers them again.
  if (!(method == 6 && phase)) {
    for (int32_t i = 0; i < m; ++i) {
      const double d = dmaint(i);
      if (pooleligible(skc[i], d, tol)) usimplex_candset(sys, pool, i, key(i, d));
    }
  }
  auto single = [&](int32_t j) { return A->ptre[j] - A->ptrb[j] == 1; };
  // Columns that trimming must never drop: superbasics and, in phase zero, those with a single
  // entry.
  auto keep = [&](int32_t j) {
    return skx[j] == SIMPLEX_SK_SB || (!phase && single(j));
  };
  auto join = [&](int32_t j, bool fresh) {
    // The flag makes joining twice harmless and keeps setlist free of duplicates. Only fresh joins
    // get a new weight, 1 plus a random draw; padding columns keep theirs.
    if (setflags[j]) return;
    setflags[j] = 1;
    setlist[(*setsize)++] = j;
    if (fresh && w) colweights[j] = 1.0 + usimplex_rand(&info->randstate);
  };
  // Callers clear flags first and compact afterwards. The loop still reads the old setsize, so
  // that must not be changed in between.
  auto compact = [&]() {
    int32_t k = 0;
    for (int32_t t = 0; t < *setsize; ++t)
      if (setflags[setlist[t]]) setlist[k++] = setlist[t];
    *setsize = k;
  };
  if (pool->count == 0) {
    for (int32_t t = 0; t < *setsize; ++t) setflags[setlist[t]] = 0;
    *setsize = 0;
  } else {
    int32_t T0 = psimplex_restricttarget(pool->count, m, n, rho, restrictp);
    const int32_t P = info->prevsetsize;
    // The btran count restarts at each refactorization: too few updates
    // since then say nothing of the pivot rows' share.
    if (s - lastfactor > 10 && P > 0) {
      // Compares the pivot rows' nonzeros with the btran's, the latter at least m / 10 so that a
      // tiny count can't inflate the ratio. Costly pivot rows call for a smaller set: with P =
      // 3000 and E = 16 D the target becomes 1000.
      const double D = std::max(workcount_todouble(&info->btrannz), m / 10.0);
      const double E = workcount_todouble(&info->pivrownz);
      if (E >= 50 * D)
        T0 = P < 5000 ? 500 : P / 10;
      else if (E >= 20 * D)
        T0 = P < 2500 ? 500 : P / 5;
      else if (E >= 15 * D)
        T0 = P < 1500 ? 500 : P / 3;
      else if (E >= 10 * D)
        T0 = P < 1000 ? 500 : P / 2;
    }
    // A rebuild so soon after the last one suggests that the set was too small, so the target is
    // at least doubled, up to half the columns. P = 1000, T0 = 600 and n = 10000 give 2000. This
    // comes after the reduction above and overrides it.
    if (P > 0 && s - info->lastrefresh <= 499)
      T0 = std::min(std::max(T0, 2 * P), static_cast<int32_t>(0.5 * n));
    if (T0 < 21) T0 = 20;
    for (int32_t p = 0; p < pool->count; ++p) {
      const int32_t k = pool->list[p];
      if (k >= m) join(k - m, true);
    }
    // F counts forced columns even if they were members already. Adding it to the target keeps
    // them from crowding out the ordinary ones.
    int32_t F = 0;
    for (int32_t j = 0; j < n; ++j) {
      bool forced;
      if (!phase)
        forced = (skx[j] != SIMPLEX_SK_BS && single(j)) || skx[j] == SIMPLEX_SK_SB;
      else
        forced = bkx[j] == SIMPLEX_BK_FR && skx[j] != SIMPLEX_SK_BS;
      if (forced) ++F, join(j, true);
    }
    const int32_t T = F + T0;
    if (*setsize > T) {
      int32_t size = *setsize;
      // First trim: members not stamped in the last 10 iterations. Eligible columns were stamped
      // with s in the sweep above, so they survive this one.
      for (int32_t t = 0; t < *setsize && size > T; ++t) {
        const int32_t j = setlist[t];
        if (!keep(j) && setstamp[j] < s - 10) setflags[j] = 0, --size;
      }
      compact();
    }
    if (*setsize > T) {
      double sum = 0.0;
      int32_t cnt = 0;
      for (int32_t p = 0; p < pool->count; ++p) {
        const double v = pool->score[pool->list[p]];
        if (v != 0.0) sum += v, ++cnt;
      }
      const double mu = cnt ? sum / cnt : tol;
      // Second trim: eligible columns with a key below the pool's mean. It has no size check, so
      // the set may fall below T and be padded afterwards.
      for (int32_t t = 0; t < *setsize; ++t) {
        const int32_t j = setlist[t];
        if (pool->mark[m + j] && !keep(j) && pool->score[m + j] < mu) setflags[j] = 0;
      }
      compact();
    }
    if (*setsize > T) {
      // Last trim, at random: with T = 999 and 1999 members qq is 0.5, so about half of those not
      // protected go. It is a single pass, and the set may stay above T.
      const double qq = (T + 1.0) / (*setsize + 1.0);
      int32_t size = *setsize;
      for (int32_t t = 0; t < *setsize && size > T; ++t) {
        const int32_t j = setlist[t];
        if (!keep(j) && usimplex_rand(&info->randstate) > qq) setflags[j] = 0, --size;
      }
      compact();
    } else if (*setsize < T && n > 0) {
      // Padding starts at a random column and goes round, so low indices aren't favoured. Columns
      // unseen for more than 500 iterations come first, which brings the whole matrix into play
      // over time.
      int32_t j0 = std::min(static_cast<int32_t>(usimplex_rand(&info->randstate) * n), n - 1);
      for (int32_t t = 0; t < n && *setsize < T; ++t) {
        const int32_t j = (j0 + t) % n;
        if (bkx[j] != SIMPLEX_BK_FX && !setflags[j] &&
            (setstamp[j] < s - 500 || skx[j] == SIMPLEX_SK_SB))
          join(j, false);
      }
      if (*setsize < T) {
        j0 = std::min(static_cast<int32_t>(usimplex_rand(&info->randstate) * n), n - 1);
        // The fuller the set, the rarer a join: with T = 999 and 249 members pp is 0.25, so about
        // three in four of the columns met are taken.
        const double pp = (*setsize + 1.0) / (T + 1.0);
        for (int32_t t = 0; t < n && *setsize < T; ++t) {
          const int32_t j = (j0 + t) % n;
          if (bkx[j] == SIMPLEX_BK_FX || setflags[j]) continue;
          if (usimplex_rand(&info->randstate) > pp || skx[j] == SIMPLEX_SK_SB) join(j, false);
        }
      }
    }
    int32_t flagged = 0;
    for (int32_t j = 0; j < n; ++j) flagged += setflags[j];
    sysenv_assert(sys, kSrc, __LINE__, flagged == *setsize);
    // Trimming may have dropped columns that are still pooled. Clearing and filling again leaves
    // only rows and set members in the pool.
    if (pool->count > 0) {
      usimplex_candclear(pool);
      fill();
    }
  }
  if (At) {
    psimplex_rowcopy(sys, info, param, m, n, A, At, rowcopynnz, skx, 1, *setsize, setlist);
    if (setrows) psimplex_setrowsstale(setrows);
    // The marks are cleared through the list, so this must precede the reset of the count;
    // otherwise marks would remain that no list entry leads to.
    for (int32_t t = 0; t < *extracount; ++t) extramarks[extralist[t]] = 0;
    *extracount = 0;
  }
  // The columns outside the set follow it, which makes setlist a permutation of all columns with
  // the set in front.
  int32_t k = *setsize;
  for (int32_t j = 0; j < n; ++j)
    if (!setflags[j]) setlist[k++] = j;
  // Reference values for the next due test in frompool() and the next target size here.
  info->lastrefresh = s;
  info->prevsetsize = *setsize;
  info->prevpoolsize = pool->count;
}

}  // namespace

// Target size of the restricted set for h candidates. With h = 6000, m + n = 100000 and rho = 1 it
// is min(max(100, 2000), 30000, 10000) = 2000. Counting h as at least 100 keeps a small pool from
// forcing a tiny set.
int32_t psimplex_restricttarget(int32_t h, int32_t m, int32_t n, double rho, int32_t p) {
  auto I = [](double x) { return static_cast<int32_t>(x); };
  const int32_t hh = std::max(h, 100);
  const double N = static_cast<double>(m) + n;
  int32_t T0;
  if (rho < 1.5)
    T0 = std::min({std::max(h / 60, 2000), 5 * hh, I(0.1 * N)});
  else if (rho < 2)
    T0 = std::min({std::max(h / 10, 3000), 10 * hh, I(0.2 * N)});
  else if (rho < 3)
    T0 = std::min({std::max(h / 6, 4000), 30 * hh, I(0.4 * N)});
  else if (rho < 5)
    T0 = std::min({std::max(h / 3, 8000), 50 * hh, I(0.5 * N)});
  else
    T0 = std::max(h, 500);
  // p tunes the result: 40 to 50 leaves it alone. A target of 2000 becomes 4000 for p = 30, 800
  // for p = 60 and 1600 for p = 90.
  if (p <= 39)
    T0 = 2 * T0;
  else if (p >= 51 && p <= 80)
    T0 = I(0.4 * T0);
  else if (p >= 81)
    T0 = I(0.8 * T0);
  return T0 < 21 ? 20 : T0;
}

// Returns the entering variable, its reduced cost and its direction. When nothing is found,
// entering is m + n, enteringd is 0 and direction is left as it was.
void psimplex_price(sysenv *sys, const simplex_param *param, int32_t phaseonemethod,
                    int32_t select_method, int32_t selection, simplex_info *info, double tol,
                    usimplex_candlist *pool, int32_t m, int32_t n, const double *cc,
                    const double *cx, const spmat *A, spmat *At, int64_t *rowcopynnz,
                    const int32_t *bkc, const double *blc, const double *buc,
                    const int32_t *bkx, const double *blx, const double *bux,
                    int32_t *extracount, int32_t *extralist, int32_t *extramarks, int32_t phase,
                    const int32_t *skc, const int32_t *skx, const double *y1, double *djx1,
                    const double *xc, const double *xx, const double *y, double *djx,
                    const lu *, const double *rowweights, double *colweights,
                    int32_t *entering, double *enteringd, int32_t *direction, int32_t *sbpos,
                    const int32_t *restrictsel, int32_t *setsize, int32_t *setlist,
                    int32_t *setflags, int32_t *setstamp, int32_t lastfactoriter,
                    const double *keyfactor, psimplex_setrows *setrows) {
  if (select_method < 1 || select_method > 9)
    sysenv_fatal(sys, kSrc, __LINE__, "select_method: %d", select_method);
  double t0 = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &t0);
  const int32_t kind = info->curkind;
  // The initializer follows the order of the fields in Pricer, so a field added or moved there
  // must be matched here. A null restrictsel counts as 0, which doubles the target set size.
  // Without rows rho is 0, which avoids the division.
  Pricer pr{sys, param, info, m, n, m + n, select_method, phase, kind, tol, pool, cc, cx, A, At,
            rowcopynnz, bkx, skc, skx, y1, y, djx1, djx, rowweights, colweights, extracount,
            extralist, extramarks, setsize, setlist, setflags, setstamp,
            restrictsel ? *restrictsel : 0,
            m > 0 ? (static_cast<double>(info->luupdstat[0]) + info->luupdstat[1]) / m : 0.0,
            lastfactoriter, keyfactor, setrows};
  const int32_t N = m + n;
  double d = 0.0;
  int32_t q = select_method == 1 ? pr.partial(phaseonemethod, selection, &d) : pr.frompool(&d);
  if (q != N) {
    sysenv_assert(sys, kSrc, __LINE__, q >= 0 && q < N);
    const bool sb = pr.status(q) == SIMPLEX_SK_SB;
    // A positive reduced cost means decrease, a negative one increase. Superbasics carry 2 instead
    // of 1, with the same sign.
    if (d >= 0.5 * tol)
      *direction = sb ? -2 : -1;
    else if (d <= -0.5 * tol)
      *direction = sb ? 2 : 1;
  } else if (N > 0 && !info->mergedsolve) {
    // Superbasic fallback: a cyclic search from sbpos.
    const double tolx = param->tolx[kind];
    // sbpos belongs to the caller and moves on with each look, so successive calls go round all
    // superbasics and don't return to the first one each time.
    for (int32_t t = 0; t < N; ++t) {
      if (*sbpos >= N) *sbpos = 0;
      const int32_t k = (*sbpos)++;
      if (pr.status(k) != SIMPLEX_SK_SB) continue;
      const int32_t bk = k < m ? bkc[k] : bkx[k - m];
      const double x = k < m ? xc[k] : xx[k - m];
      // A free variable already at zero within tolx has no bound to be moved to, so it may stay
      // superbasic.
      if (bk == SIMPLEX_BK_FR && std::fabs(x) < tolx) continue;
      q = k;
      d = pr.dfresh(k);
      if (d >= tol) {
        *direction = -2;
      } else if (d < -tol) {
        *direction = 2;
      } else {
        const double lo = k < m ? blc[k] : blx[k - m], up = k < m ? buc[k] : bux[k - m];
        // The objective hardly cares here, so the variable is sent towards a bound, or towards
        // zero if it is free. Between two bounds the nearer one wins: with bounds 0 and 10 and x =
        // 7, 7 exceeds 3 and it goes up.
        switch (bk) {
          case SIMPLEX_BK_LO: *direction = -2; break;
          case SIMPLEX_BK_UP: *direction = 2; break;
          case SIMPLEX_BK_FR: *direction = x > 0.0 ? -2 : 2; break;
          default: *direction = std::fabs(lo - x) > std::fabs(up - x) ? 2 : -2; break;
        }
      }
      break;
    }
  }
  *entering = q;
  *enteringd = q == N ? 0.0 : d;
  usimplex_timerstart(sys, param, info, kind, kTimerPrice, &t0);
}
