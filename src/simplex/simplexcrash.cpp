// Crash basis.
#include "simplex/simplexcrash.h"

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "lu/ludat.h"
#include "lu/lufac.h"
#include "misc/prque.h"
#include "simplex/bsimplex.h"
#include "simplex/simplex.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexcrash.h"
#include "simplex/usimplexfac.h"
#include "simplex/usimplexrep.h"

// Builds a starting basis in stages that share one list, filled through a running count, and the
// status keys, where a basic key stops an item from being listed twice. Logicals of marked rows go
// in first, then the structurals of the triangular stage and, for variant 6, of the matching and
// greedy stages. The row permutation and its inverse keep pivoted rows ahead of open ones, so each
// stage must leave both consistent for the next. A final repair completes and factors the list,
// and only then are the nonbasic keys put back.
static const char *const kSrc = "src/simplex/simplexcrash";

namespace {

constexpr int32_t kTimerCrash = 25;
constexpr double kMinEntry = 0.001;  // a candidate column needs an entry this large
constexpr double kCondLimit = 1e8;

struct Crash {
  sysenv *sys;
  const simplex_param *param;
  simplex_info *info;
  int32_t m, n;
  const spmat *A, *At;
  const int32_t *bkc, *bkx;
  const double *blc, *buc, *blx, *bux;
  int32_t *basis, *skc, *skx;
  lu *o;
  int64_t iworksize, dworksize;
  int32_t *iwork;
  double *dwork;
  int32_t nb = 0;

  // Without keys the repair gets null key arrays, so a trial list cannot disturb the statuses
  // collected so far. Without fullwork it gets at most 3m doubles of dwork.
  int32_t repair(int32_t *list, bool keys, bool fullwork) {
    const int64_t dsize = fullwork ? dworksize : std::min<int64_t>(dworksize, 3 * static_cast<int64_t>(m));
    return usimplex_repairbasis(sys, param, 0, info, m, n, A, bkc, nullptr, blc, buc, bkx, nullptr,
                                blx, bux, keys ? skc : nullptr, keys ? skx : nullptr, nullptr,
                                nullptr, nullptr, list, nullptr, 0, 0, o, 1, nullptr, nullptr,
                                nullptr, nullptr, iworksize, iwork, dsize, dwork);
  }
  // The nb < m test keeps the list within its m slots. Marking each column basic at once makes a
  // later stage skip it.
  void append(const int32_t *cand, int32_t k) {
    for (int32_t p = 0; p < k && nb < m; ++p) {
      const int32_t j = cand[p];
      if (skx[j] == SIMPLEX_SK_BS) continue;
      basis[nb++] = m + j;
      skx[j] = SIMPLEX_SK_BS;
    }
  }
  // Distance of a structural to its bounds, by key.
  double distance(int32_t j, const double *xx) const {
    // With both bounds in play the nearer one counts: distances 2 and 5 give 2. A free variable is
    // measured from zero, as its bounds mean nothing.
    const double lo = std::fabs(xx[j] - blx[j]), up = std::fabs(xx[j] - bux[j]);
    switch (bkx[j]) {
      case SIMPLEX_BK_LO: return lo;
      case SIMPLEX_BK_UP: return up;
      case SIMPLEX_BK_FR: return std::fabs(xx[j]);
      default: return std::min(lo, up);
    }
  }
};

}  // namespace

int32_t simplex_crash(sysenv *sys, const simplex_param *param, simplex_info *info, int32_t m,
                      int32_t n, const spmat *A, const spmat *At, const int32_t *bkc,
                      const double *blc, const double *buc, const int32_t *bkx,
                      const double *blx, const double *bux, int32_t *basis, const void *,
                      int32_t *skc, int32_t *skx, const void *, const double *xx,
                      const int32_t *rowmark, const int32_t *colmark, const int32_t *rowweight,
                      const int32_t *colweight, lu *o, int64_t iworksize, int32_t *iwork,
                      int64_t dworksize, double *dwork, int32_t variant) {
  sysenv_assert(sys, kSrc, __LINE__, variant == 2 || variant == 6);
  sysenv_assert(sys, kSrc, __LINE__, dworksize >= 3 * static_cast<int64_t>(m));
  double start = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &start);
  // At least one element is requested even for m or n of 0, so a null pointer below means short
  // memory and not an empty problem.
  const size_t um = static_cast<size_t>(std::max(m, 1)), un = static_cast<size_t>(std::max(n, 1));
  int32_t *rowperm = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, um);
  int32_t *rowpos = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, um);
  int32_t *cand = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, un);
  int32_t *skc0 = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, um);
  int32_t *skx0 = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, un);
  int32_t *trial = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, um);
  auto release = [&] {
    for (int32_t *p : {rowperm, rowpos, cand, skc0, skx0, trial})
      if (p) sysenv_free(sys, kSrc, __LINE__, p);
  };
  if (!rowperm || !rowpos || !cand || !skc0 || !skx0 || !trial) {
    release();
    return 1;
  }
  std::copy(skc, skc + m, skc0);
  std::copy(skx, skx + n, skx0);
  // Basic keys of the entry do not survive: the crash decides what is basic.
  for (int32_t i = 0; i < m; ++i)
    if (skc[i] == SIMPLEX_SK_BS) skc[i] = SIMPLEX_SK_UN;
  for (int32_t j = 0; j < n; ++j)
    if (skx[j] == SIMPLEX_SK_BS) skx[j] = SIMPLEX_SK_UN;
  // Relies on the current basic keys to tell what is in the basis, so it has to run after the
  // repair that settles them. An item basic on entry but not now has no usable old key and becomes
  // unknown.
  auto restorekeys = [&] {
    for (int32_t i = 0; i < m; ++i)
      if (skc[i] != SIMPLEX_SK_BS) skc[i] = skc0[i] == SIMPLEX_SK_BS ? SIMPLEX_SK_UN : skc0[i];
    for (int32_t j = 0; j < n; ++j)
      if (skx[j] != SIMPLEX_SK_BS) skx[j] = skx0[j] == SIMPLEX_SK_BS ? SIMPLEX_SK_UN : skx0[j];
  };
  Crash c{sys, param, info, m, n, A, At, bkc, bkx, blc, buc, blx, bux, basis, skc, skx, o,
          iworksize, dworksize, iwork, dwork};
  // Entries below m are logicals and m + j is structural j, so m + n names neither and marks an
  // open slot.
  std::fill(basis, basis + m, m + n);
  int32_t nfree = 0, nmarked = 0;
  // Rows open to the stages fill rowperm from the front, marked rows from the back. With m = 4 and
  // only row 1 marked, rowperm becomes 0, 2, 3, 1 and nfree is 3.
  for (int32_t i = 0; i < m; ++i) {
    if (rowmark[i] == 2) {
      basis[c.nb++] = i;
      skc[i] = SIMPLEX_SK_BS;
      ++nmarked;
      rowperm[m - nmarked] = i;
    } else {
      rowperm[nfree++] = i;
    }
  }
  // Inverse of rowperm; each later swap of rows must update both.
  for (int32_t p = 0; p < m; ++p) rowpos[rowperm[p]] = p;
  // Candidates with a stride that spreads them over the column range.
  const int32_t stride = n >= 500 ? 500 : 1;
  int32_t ncand = 0;
  // For n = 1200 the order is 0, 500, 1000, 1, 501, 1001 and so on; below 500 columns it is the
  // natural order.
  for (int32_t first = 0; first < stride; ++first)
    for (int32_t j = first; j < n; j += stride)
      if (colmark[j] == 2 && spmat_vecmaxabs(A, j) >= kMinEntry) cand[ncand++] = j;
  // Kept because the completion raises both tolerances in the caller's factor object and has to
  // put them back.
  const double abspiv = ludat_gettol(o, LU_TOL_ABSPIV), relpiv = ludat_gettol(o, LU_TOL_RELPIV);
  bool stages = nfree > 0 && ncand > 0;
  if (stages) {
    // Triangular stage, with growing pivot tolerances until the basis it
    // gives is well conditioned.
    int32_t k = 0;
    const double tols[3] = {1e-6, 0.01, 1.0};
    // Each attempt replaces k. If none passes the norm test, the result of the last tolerance is
    // used as it stands.
    for (int32_t a = 0; a < 3; ++a) {
      k = usimplex_crashtriang(sys, info, A, At, m, n, tols[a], nfree, rowperm, rowpos, ncand, cand,
                               rowweight, colweight, iworksize, iwork);
      if (info->resp) break;
      // The trial holds only the k triangular columns and open slots, so basis, with its marked
      // logicals, stays untouched while tolerances are tried.
      for (int32_t p = 0; p < m; ++p) trial[p] = p < k ? m + cand[p] : m + n;
      if (c.repair(trial, false, false) != SIMPLEX_OK) break;
      // Only the inverse's norm decides (B's own norm would not change the choice).
      double normBinv = -1.0;
      // The 3m doubles are split into the first m and a remainder of at most 2m, which is why the
      // entry check demands 3m.
      const int64_t dsize = std::min<int64_t>(dworksize, 3 * static_cast<int64_t>(m));
      const int32_t rc = bsimplex_invnormest(o, &normBinv, dwork, dsize - m, dwork + m);
      if (rc == 0 && normBinv >= 0.0 && normBinv < kCondLimit) break;
    }
    if (info->resp == SIMPLEX_OK) {
      c.append(cand, k);
      int32_t k2 = 0;
      if (variant == 6) {
        // Matching stage on what the triangular pivots left.
        for (int32_t p = 0; p < k; ++p) {
          // Moves the k triangular pivots to the end of the free range, so the matching sees open
          // rows and unused candidates from position 0. With nfree = 5 and k = 2, positions 0 and
          // 1 trade with 4 and 3, leaving 0 to 2 open.
          const int32_t q = nfree - 1 - p;
          std::swap(rowperm[p], rowperm[q]);
          rowpos[rowperm[p]] = p;
          rowpos[rowperm[q]] = q;
          std::swap(cand[p], cand[ncand - 1 - p]);
        }
        k2 = usimplex_crashmatch(sys, A, nfree - k, rowperm, rowpos, ncand - k, cand, iworksize, iwork);
        // Brings the triangular pivots back to just behind the k2 matched ones, so that pivoted
        // rows fill positions 0 to k + k2 - 1. With nfree = 5, k = 2 and k2 = 1, positions 4 and 3
        // trade with 1 and 2.
        for (int32_t p = 0; p < k; ++p) {
          const int32_t q = nfree - 1 - p;
          std::swap(rowperm[q], rowperm[k2 + p]);
          rowpos[rowperm[q]] = q;
          rowpos[rowperm[k2 + p]] = k2 + p;
          std::swap(cand[ncand - 1 - p], cand[k2 + p]);
        }
        c.append(cand, k2);
        // Greedy stage over the superbasic structurals.
        const int32_t o0 = k + k2;
        // Skipped when every candidate already has a pivot or no row is left.
        if (o0 != ncand && o0 != m) {
          sysenv_checkspace(sys, kSrc, __LINE__, 3 * static_cast<uint64_t>(m) + n + 2,
                            static_cast<uint64_t>(std::max<int64_t>(iworksize - m, 0)));
          // The counts occupy the first m integers of iwork and the queue starts right behind
          // them, so the two offsets belong together.
          int32_t *count = iwork;
          prque *q = prque_createshell(sys);
          if (!q) {
            release();
            return 1;
          }
          prque_setup(q, m, n + 1, iworksize - m, iwork + m);
          for (int32_t p = o0; p < m; ++p) {
            const int32_t i = rowperm[p];
            // Marked rows sit at the back of rowperm, inside this range, but their logical is
            // already basic.
            if (skc[i] == SIMPLEX_SK_BS) continue;
            count[i] = 0;
            for (int64_t t = At->ptrb[i]; t < At->ptre[i]; ++t)
              if (skx[At->sub[t]] == SIMPLEX_SK_SB) count[i]++;
            prque_insert(q, i, count[i]);
          }
          int32_t i, prio;
          while (prque_first(q) && prque_get(q, &i, &prio)) {
            prque_remove(q, i);
            // A row without superbasic structurals is left to the completion by logicals. Once the
            // list is full, the remaining rows are just drained from the queue.
            if (prio == 0 || c.nb >= m) continue;
            int32_t best = -1;
            double bestscore = -1.0;
            for (int64_t t = At->ptrb[i]; t < At->ptre[i]; ++t) {
              const int32_t j = At->sub[t];
              if (skx[j] != SIMPLEX_SK_SB || spmat_vecmaxabs(A, j) < kMinEntry) continue;
              const double len = static_cast<double>(A->ptre[j] - A->ptrb[j]);
              // Prefers short columns far from their bounds: distance 6 with 2 entries scores 2,
              // distance 8 with 7 entries only 1. The cap keeps an infinite distance finite, so
              // that column length still decides between two such columns.
              const double score = std::min(c.distance(j, xx), 1e30) / (len + 1.0);
              if (score > bestscore) best = j, bestscore = score;
            }
            if (best < 0) continue;
            basis[c.nb++] = m + best;
            skx[best] = SIMPLEX_SK_BS;
            // The chosen column is no longer superbasic, so every open row it meets has one choice
            // fewer and its priority must follow. The rowpos test leaves out rows that got a pivot
            // in the earlier stages.
            for (int64_t t = A->ptrb[best]; t < A->ptre[best]; ++t) {
              const int32_t r = A->sub[t];
              if (q->prio[r] <= q->maxp && rowpos[r] >= o0) prque_decrease(q, r, 1);
              count[r]--;
            }
          }
          prque_destroy(&q);
        }
      }
      // Completion by logicals, with tighter pivoting for the repair.
      ludat_settol(o, LU_TOL_ABSPIV, abspiv * 10.0);
      ludat_settol(o, LU_TOL_RELPIV, relpiv * 10.0);
      int64_t ineed = 0, dneed = 0;
      lufac_worksize64(m, m, &ineed, &dneed);
      sysenv_assert(sys, kSrc, __LINE__, iworksize >= ineed && dworksize >= dneed);
      // A result of 1 from simplex_improvelu earns one more repair, starting from the list the
      // first one left, with a relative pivot tolerance of 0.3. A second such result is only
      // printed and does not change the return value.
      if (c.repair(basis, true, true) == SIMPLEX_OK && simplex_improvelu(sys, o) == 1) {
        ludat_settol(o, LU_TOL_RELPIV, 0.3);
        sysenv_printf(sys, "simplex_crash 1 : simplex_improvelu failed\n");
        if (c.repair(basis, true, true) == SIMPLEX_OK && simplex_improvelu(sys, o) == 1)
          sysenv_printf(sys, "simplex_crash 1 : simplex_improvelu failed\n");
      }
      restorekeys();
      ludat_settol(o, LU_TOL_ABSPIV, abspiv);
      ludat_settol(o, LU_TOL_RELPIV, relpiv);
    }
  } else {
    // All logicals.
    for (int32_t i = 0; i < m; ++i) {
      // Overwrites the whole list, including the marked logicals placed earlier, so slot i holds
      // the logical of row i.
      basis[i] = i;
      skc[i] = SIMPLEX_SK_BS;
    }
    restorekeys();
    ludat_settol(o, LU_TOL_ABSPIV, abspiv);
    ludat_settol(o, LU_TOL_RELPIV, relpiv);
    // The second round runs only if the first factor could not be improved, and then with the
    // stricter relative pivot tolerance.
    for (int32_t round = 0; round < 2 && info->resp == SIMPLEX_OK; ++round) {
      if (c.repair(basis, true, true) != SIMPLEX_OK) break;
      if (simplex_improvelu(sys, o) != 1) break;
      sysenv_printf(sys, "simplex_crash 2 : simplex_improvelu failed\n");
      ludat_settol(o, LU_TOL_RELPIV, 0.3);
    }
    restorekeys();
  }
  release();
  if (info->resp != SIMPLEX_OK) info->solvalid = 0;
  usimplex_timerstart(sys, param, info, 0, kTimerCrash, &start);
  return 0;
}
