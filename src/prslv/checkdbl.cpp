/*
 * Runs two presolve passes over a sparse model that is held twice, by columns in ctx->acol and by
 * rows in acolt. The initial pass sweeps the rows, pairs up doubleton equalities, checks singleton
 * variables and, when counts of short rows and free variables are high enough, goes on to the
 * dependent-row check and the eliminator. The chain pass merges rows into a root row through
 * linear variables that have one entry left outside it: chains are first found by trial, then
 * eliminated, then written back to both stores. The passes share keys, bounds, counts and
 * activities through ctx and work, carry failures in a return code, and stop once stats->prosta is
 * set. Scratch comes from stk and is popped in reverse order of the pushes.
 */
#include "prslv/checkdbl.h"

#include <kovra.h>

#include <algorithm>
#include <cmath>

#include "cpub/bitvec.h"
#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "cpub/stkbuf.h"
#include "cpub/sysenv.h"
#include "prslv/checkcon.h"
#include "prslv/checkpro.h"
#include "prslv/dupvar.h"
#include "prslv/linblk.h"
#include "prslv/prlog.h"
#include "prslv/prlogdbl.h"
#include "prslv/prselim.h"
#include "prslv/reduce.h"

static const char *const kSrc = "src/prslv/checkdbl";

namespace {

constexpr int32_t kSlotDoubletonVars = 21;

// A count of zero still asks for one element, so a model without rows or columns pushes one block
// per array and the later pops stay matched.
template <typename T>
T *pusht(stkbuf *stk, int32_t line, int64_t count) {
  return static_cast<T *>(
      stkbuf_push(stk, kSrc, line, sizeof(T) * static_cast<uint64_t>(std::max<int64_t>(count, 1)), 8));
}

// The eliminator of implied free variables, where the initial check hands
// over to it.
int32_t eliminate(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats,
                  prslv_work *work, spmat *acolt, stkbuf *stk, void *cbhandle,
                  prslv_progressfn cbfunc) {
  return prselim_eliminate(param, ctx, sol, stats, work, acolt, stk, cbhandle, cbfunc);
}

// Row i whose live variables are bounded, linear and in row i only: those
// variables with their coefficients, for the one-row subproblem.
int32_t rowofsingletons(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                        prslv_stats *stats, prslv_work *work, const spmat *acolt, int32_t i) {
  const int64_t b = acolt->ptrb[i], e = acolt->ptre[i];
  // This first walk only qualifies the row. One live variable that is free, nonlinear or present
  // in another row ends the attempt with 0 before any buffer is taken.
  for (int64_t p = b; p < e; ++p) {
    const int32_t j = acolt->sub[p];
    if (ctx->bkx[j] == KVR_BK_FX) continue;
    if (ctx->bkx[j] == KVR_BK_FR || work->varnz[j] > 1 || !work->islinear[j]) return 0;
  }
  const size_t len = static_cast<size_t>(std::max<int64_t>(e - b, 1));
  auto *vars = static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, 4 * len));
  auto *vals = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, 8 * len));
  // The code starts as out of space and is replaced only when both buffers were obtained, so a
  // failed request needs no branch of its own. Each buffer is released on its own test, since one
  // may exist without the other.
  int32_t r = PRSLV_RES_NOSPACE;
  if (vars && vals) {
    int32_t q = 0;
    for (int64_t p = b; p < e; ++p) {
      const int32_t j = acolt->sub[p];
      // Stored zeros and variables without a counted entry are left out, so q can be smaller than
      // the row's length. With q == 0 there is no subproblem and the row is passed over with code
      // 0.
      if (ctx->bkx[j] == KVR_BK_FX || work->varnz[j] != 1 || acolt->val[p] == 0) continue;
      vars[q] = j, vals[q] = acolt->val[p], ++q;
    }
    r = q > 0 ? prlog_rowsubproblem(param, ctx, sol, stats, work, i, q, vars, vals) : 0;
  }
  if (vals) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&vals));
  if (vars) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&vars));
  return r;
}

// The sweep over the rows.
int32_t sweep(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats,
              prslv_work *work, const spmat *acolt) {
  const int32_t m = ctx->numcon;
  const double tolx = param->tolx;
  int32_t r = 0;
  for (int32_t i = 0; i < m && r == 0 && stats->prosta == 0; ++i) {
    if (ctx->bkc[i] == KVR_BK_FR) continue;
    // This comes before the test for linearity, so a nonlinear row whose two sides nearly meet is
    // handled as well. The lower side supplies the value.
    if (ctx->bkc[i] == KVR_BK_RA && prslv_isnear(ctx, param, ctx->blc[i], ctx->buc[i])) {
      r = prlog_fixconatvalue(param, ctx, sol, stats, work, i, ctx->blc[i]);
      if (r) break;
    }
    if (!work->rowlinear[i]) continue;
    if (work->connz[i] > 0) {
      r = rowofsingletons(param, ctx, sol, stats, work, acolt, i);
      if (r || stats->prosta) break;
    }
    // The key is read again after each step because a reduction may have freed the row. The tests
    // below would otherwise use bounds and activities of a row that no longer restricts anything.
    if (ctx->bkc[i] == KVR_BK_FR) continue;
    r = checkpro_rowinfeas(param, ctx, sol, stats, work, acolt, i);
    if (r || stats->prosta) break;
    if (ctx->bkc[i] == KVR_BK_FR) continue;
    const int32_t bk = ctx->bkc[i];
    // A side is redundant when it is absent, or when the extreme activity is finite (no infinite
    // contribution counted) and within tolx of satisfying it. For x + y >= 1 with x and y in [1,
    // 3], lax is 2 with ncilax 0, so the lower side holds by itself; there is no upper side, and
    // the row can go.
    const bool lowred = !prslv_haslower(bk) ||
                        (work->ncilax[i] == 0 && work->lax[i] >= ctx->blc[i] - tolx);
    const bool uprred = !prslv_hasupper(bk) ||
                        (work->nciuax[i] == 0 && work->uax[i] <= ctx->buc[i] + tolx);
    if (lowred && uprred) {
      const int64_t b = acolt->ptrb[i];
      // The flag is not read afterwards. The key decides instead: a row that is still not free
      // goes on to the forcing test.
      int32_t refused = 0;
      r = prlog_removecon(param, ctx, sol, stats, work, i, static_cast<int32_t>(acolt->ptre[i] - b),
                          acolt->sub + b, acolt->val + b, 1, 1, &refused);
      if (r) break;
    }
    if (ctx->bkc[i] == KVR_BK_FR) continue;
    int32_t onlow = 0, onupr = 0;
    checkcon_isforcing(kSrc, __LINE__, param, ctx, work, acolt, i, &onlow, &onupr);
    // Passing onlow alone is enough: the call is made only when one of the two flags is set, so a
    // zero here means the upper side.
    if (onlow || onupr) r = prlog_forcingcon(param, ctx, sol, stats, work, acolt, i, onlow, nullptr);
  }
  return r;
}

// The doubleton equalities of column singletons: x_J leaves through its
// row, x_K takes over its column.
int32_t doubletons(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats,
                   prslv_work *work, spmat **acolt, stkbuf *stk) {
  sysenv *sys = ctx->sys;
  spmat *acol = ctx->acol;
  const int32_t m = ctx->numcon, n = ctx->numvar;
  int32_t *rowlist = pusht<int32_t>(stk, __LINE__, m);
  int32_t *ti = pusht<int32_t>(stk, __LINE__, m), *tk = pusht<int32_t>(stk, __LINE__, m),
          *tj = pusht<int32_t>(stk, __LINE__, m);
  double *dense = pusht<double>(stk, __LINE__, m);
  uint32_t *mask = pusht<uint32_t>(stk, __LINE__, bitvec_words(m));
  uint32_t *inlist = pusht<uint32_t>(stk, __LINE__, bitvec_words(m));
  uint32_t *incand = pusht<uint32_t>(stk, __LINE__, bitvec_words(n));
  // The entry of row i (two live entries) other than x_J: K, or n.
  auto partner = [&](int32_t i, int32_t J, double *aK) {
    const spmat *rows = *acolt;
    for (int64_t p = rows->ptrb[i]; p < rows->ptre[i]; ++p) {
      const int32_t k = rows->sub[p];
      // The row store keeps the entries of fixed variables while connz counts live ones, so a row
      // with connz 2 may hold more than two entries and the fixed ones must be skipped.
      if (k == J || ctx->bkx[k] == KVR_BK_FX) continue;
      *aK = rows->val[p];
      return k;
    }
    return n;
  };
  // Only the columns in doubleton equalities can pair; they are marked
  // from those rows, which are few, so most columns are passed over at once.
  bitvec_clearall(n, incand);
  for (int32_t i = 0; i < m; ++i) {
    if (ctx->bkc[i] != KVR_BK_FX || work->connz[i] != 2 || !work->rowlinear[i]) continue;
    const spmat *rows = *acolt;
    for (int64_t p = rows->ptrb[i]; p < rows->ptre[i]; ++p) bitvec_setbit(incand, rows->sub[p]);
  }
  int32_t count = 0;
  // Each column records at most one row before it breaks off, and the test on count keeps the
  // three lists within their m elements.
  for (int32_t J = 0; J < n && count < m; ++J) {
    if (!bitvec_test(incand, J)) continue;
    if (work->varnz[J] < 2 || !work->islinear[J] || ctx->bkx[J] == KVR_BK_FX) continue;
    for (int64_t p = acol->ptrb[J]; p < acol->ptre[J]; ++p) {
      const int32_t i = acol->sub[p];
      if (ctx->bkc[i] != KVR_BK_FX || work->connz[i] != 2 || !work->rowlinear[i]) continue;
      double aK = 0;
      const int32_t K = partner(i, J, &aK);
      // x_K must occur in this row alone, because its column is replaced by that of x_J. If x_K
      // had other rows, their entries would be lost when the storage is swapped below.
      if (K == n || work->varnz[K] != 1 || !work->islinear[K]) continue;
      // Solving the row for x_J divides by its coefficient. With 0.5 x_J + 2 x_K = b, x_J = 2b - 4
      // x_K, and the factor 4 multiplies the whole column of x_J; the test caps that factor at
      // 1e4. Written as a negation, it also refuses a NaN.
      if (!(std::fabs(acol->val[p]) >= 1e-4 * std::fabs(aK))) continue;
      ti[count] = i, tk[count] = K, tj[count] = J, ++count;
      break;
    }
  }
  int32_t r = 0, done = 0;
  if (count > 0) {
    bitvec_clearall(m, mask);
    bitvec_clearall(m, inlist);
    std::fill_n(dense, m, 0.0);
    // The row store is not updated inside the loop below. Pairs found earlier are therefore
    // checked against the counts and keys, not looked up in the rows again.
    prslv_access acc{sys, work->connz, work->varnz, ctx->bkc, ctx->bkx, acol, *acolt};
    for (int32_t t = count - 1; t >= 0 && r == 0 && stats->prosta == 0; --t) {
      const int32_t i = ti[t], K = tk[t], J = tj[t];
      // An earlier elimination may have changed the row or the pair.
      if (ctx->bkc[i] != KVR_BK_FX || work->connz[i] != 2 || work->varnz[K] != 1 ||
          ctx->bkx[K] == KVR_BK_FX || ctx->bkx[J] == KVR_BK_FX || work->varnz[J] < 2)
        continue;
      prslv_dblock blk{};
      blk.n = 1;
      blk.rows = &i;
      blk.vars = &J;
      blk.linear = work->islinear[K];
      blk.acc = &acc;
      blk.colfn = checkpro_getrowcol;
      blk.rootrows = rowlist;
      blk.rootvals = dense;
      blk.rootmask = mask;
      blk.inlist = inlist;
      r = prlog_elimdoubletonblock(param, ctx, sol, stats, work, K, &blk);
      if (r) break;
      ++done;
      sysenv_assert(sys, kSrc, __LINE__,
                    ctx->bkx[J] == KVR_BK_FX && ctx->bkx[K] != KVR_BK_FX && ctx->bkc[i] == KVR_BK_FR);
      // Column K takes J's storage, which is long enough for the new column.
      spmat_swapvecs(acol, K, J);
      if (acol->ptre[K] - acol->ptrb[K] < blk.rootlen)
        sysenv_assert(sys, kSrc, __LINE__, spmat_resizevec(acol, K, blk.rootlen) != 0);
      // The start is read only now because the swap, and a resize if there was one, can give
      // column K another place in the store.
      const int64_t b = acol->ptrb[K];
      // dense is indexed by row number and rowlist names the rows in use. Each value is zeroed
      // once copied, so the next pair again starts from an array of zeros without a fill over all
      // m rows.
      for (int32_t q = 0; q < blk.rootlen; ++q) {
        const int32_t s = rowlist[q];
        acol->sub[b + q] = s;
        acol->val[b + q] = dense[s];
        dense[s] = 0;
      }
      spmat_shrinkvec(acol, K, blk.rootlen);
      spmat_shrinkvec(acol, J, 0);
      if (ctx->bkx[K] == KVR_BK_RA || ctx->bkx[K] == KVR_BK_FX) {
        // x_K now also answers for the bounds of x_J, so its range may have closed. With tolx =
        // 1e-6, bounds 2 and 2.0000005 leave a gap of 5e-7 and x_K is fixed at the midpoint
        // 2.00000025; a gap below -1e-6 is infeasible.
        const double gap = ctx->bux[K] - ctx->blx[K];
        if (gap < -param->tolx) {
          r = prlog_rangedvarinfeas(param, ctx, sol, stats, K);
        } else if (gap <= param->tolx && ctx->bkx[K] != KVR_BK_FX) {
          r = prlog_fixvaratvalue(param, ctx, sol, stats, work, K,
                                  (ctx->blx[K] + ctx->bux[K]) * 0.5, blk.rootlen,
                                  acol->sub + b, acol->val + b, 0);
        }
      }
    }
  }
  // All scratch is given back before the row copy is rebuilt, so the early return on a failed
  // transpose leaves the stack balanced.
  stkbuf_popt(stk, kSrc, __LINE__, &incand);
  stkbuf_popt(stk, kSrc, __LINE__, &inlist);
  stkbuf_popt(stk, kSrc, __LINE__, &mask);
  stkbuf_popt(stk, kSrc, __LINE__, &dense);
  stkbuf_popt(stk, kSrc, __LINE__, &tj);
  stkbuf_popt(stk, kSrc, __LINE__, &tk);
  stkbuf_popt(stk, kSrc, __LINE__, &ti);
  stkbuf_popt(stk, kSrc, __LINE__, &rowlist);
  // One elimination is enough to put the row copy out of date, so it is rebuilt even when r
  // already holds a failure. An earlier code takes precedence over the out-of-space code.
  if (done > 0) {
    // The row copy is rebuilt in its own pool when that pool is the one a
    // new copy would get: the same store, without first touches of fresh
    // memory.
    spmat *rows = *acolt;
    if (rows->ownpool && !rows->borrowed && rows->poolstart == 0 && rows->maxsze == acol->maxsze &&
        rows->poolsize == acol->maxsze && rows->maxnvec == acol->maxvlen &&
        rows->maxvlen == acol->maxnvec && acol->vlen == acol->maxvlen) {
      spmat_transpose(acol, nullptr, 0, 0, acolt);
    } else {
      spmat *fresh = nullptr;
      if (!spmat_transpose(acol, nullptr, 0, 0, &fresh) || !fresh) return r ? r : PRSLV_RES_NOSPACE;
      // The old copy is freed only after the new one exists, so on failure the caller's pointer
      // still refers to the old store.
      spmat_free(acolt);
      *acolt = fresh;
    }
  }
  return r;
}

// ---------------------------------------------------------------- doubleton variable chains

// The scratch of one call of the chain pass.
struct Chains {
  const prslv_param *param;
  prslv_ctx *ctx;
  prslv_sol *sol;
  prslv_stats *stats;
  prslv_work *work;
  spmat *acolt;
  stkbuf *stk;
  int32_t m, n;
  // Across sweeps: the roots to try, the columns touched.
  int32_t *cand = nullptr, ncand = 0;
  int32_t *cols = nullptr, ncols = 0;
  uint32_t *listed = nullptr;  // columns in cols
  // One sweep.
  uint32_t *used = nullptr, *colmask = nullptr, *onstack = nullptr, *elimrow = nullptr;
  // trial lists each column met by the current trial once, and cnt[j] is the number of rows merged
  // so far, root included, that hold column j. varnz[j] - cnt[j] is then the number of its rows
  // still outside. cnt must be zero between trials; the sweep later reuses it for new column
  // lengths.
  int32_t *trial = nullptr, *cnt = nullptr, *dstack = nullptr;
  // Coefficients of the merged row, indexed by column. A value counts only where colmask is set;
  // elsewhere it may be left over from an earlier root.
  double *coef = nullptr;
  // The chains lie one after another: chain c has root chroot[c] and chlen[c] pairs of a row and
  // the variable that leaves with it. With lengths 2 and 3, the pairs of the second chain start at
  // offset 2.
  int32_t *chroot = nullptr, *chlen = nullptr, *chrows = nullptr, *chvars = nullptr;
  int32_t *elimroots = nullptr;
  int32_t *patidx = nullptr;
  double *patval = nullptr;
  uint32_t *patmask = nullptr;

  template <typename T>
  T *push(int32_t line, int64_t count) {
    return pusht<T>(stk, line, count);
  }
  template <typename T>
  void pop(T **p) {
    stkbuf_popt(stk, kSrc, __LINE__, p);
  }
  bool clear() const { return stats->prosta == 0; }
  bool live(int32_t j) const { return ctx->bkx[j] != KVR_BK_FX; }

  void listcol(int32_t j) {
    // The bit keeps each column in cols once, which is what bounds ncols by n, the size of the
    // array.
    if (bitvec_test(listed, j)) return;
    bitvec_setbit(listed, j);
    cols[ncols++] = j;
  }

  // Tries root r; the merged pairs go to chrows/chvars from offset off.
  int32_t trialchain(int32_t r, int32_t off);
  int32_t sweep();
};

// Grows one chain from the root without changing the matrix. The root's own bounds and activities
// in ctx and work serve as those of the merged row and are put back at the end, while the bits in
// used stay set for the merged rows, so no later chain can take them. Returns the number of rows
// merged, 0 for none.
int32_t Chains::trialchain(int32_t root, int32_t off) {
  const spmat *acol = ctx->acol;
  const double tolx = param->tolx, tolaij = param->tolaij, small = std::sqrt(param->tolaij);
  int32_t top = 0;
  for (int64_t p = acolt->ptrb[root]; p < acolt->ptre[root]; ++p) {
    const int32_t j = acolt->sub[p];
    if (!live(j) || !work->islinear[j] || work->varnz[j] != 2 || bitvec_test(onstack, j)) continue;
    bitvec_setbit(onstack, j);
    dstack[top++] = j;
  }
  // Nothing but onstack has been touched so far, and with an empty stack not even that, so there
  // is nothing to restore.
  if (top == 0) return 0;
  const int32_t bk0 = ctx->bkc[root];
  const double bl0 = ctx->blc[root], bu0 = ctx->buc[root];
  const int32_t nl0 = work->ncilax[root], nu0 = work->nciuax[root];
  const double l0 = work->lax[root], u0 = work->uax[root];
  int32_t ntrial = 0;
  for (int64_t p = acolt->ptrb[root]; p < acolt->ptre[root]; ++p) {
    const int32_t j = acolt->sub[p];
    if (!live(j)) continue;
    bitvec_setbit(colmask, j);
    trial[ntrial++] = j;
    cnt[j] = 1;
    coef[j] = acolt->val[p];
  }
  // takeout and addin work with the coefficient as it stands in coef[k]. A change of a coefficient
  // therefore has to go in the order takeout, new value, addin, or the activities drift from the
  // merged row.
  auto takeout = [&](int32_t k) {
    checkpro_removeactivity(ctx, work, root, k, ctx->bkx[k], ctx->blx[k], ctx->bux[k], coef[k]);
  };
  auto addin = [&](int32_t k) {
    checkpro_addactivity(ctx, work, work->ncilax, work->nciuax, work->lax, work->uax, ctx->blx[k],
                         ctx->bux[k], coef[k], root, ctx->bkx[k]);
  };
  int32_t merged = 0, passmerged = 0;
  for (;;) {
    while (top > 0) {
      const int32_t j = dstack[--top];
      bitvec_clearbit(onstack, j);
      // Tested again on popping because merges made since the push may have changed cnt. A column
      // in the root and rows 4 and 7 has varnz 3 and qualifies only once one of these rows is
      // merged: 3 - 2 = 1.
      if (work->varnz[j] - cnt[j] != 1 || !live(j)) continue;
      int32_t i = m;
      double aij = 0;
      for (int64_t p = acol->ptrb[j]; p < acol->ptre[j]; ++p) {
        const int32_t s = acol->sub[p];
        // used covers the rows of this trial, those of earlier chains and the rows that were free
        // at the start. If the one outside row belongs to another chain, the search finds none, i
        // stays m and the column is skipped.
        if (s == root || bitvec_test(used, s) || ctx->bkc[s] == KVR_BK_FR) continue;
        i = s, aij = acol->val[p];
        break;
      }
      if (i == m || !work->rowlinear[i] || aij == 0) continue;
      // x_j leaves together with its bounds, so each bound it has must follow, within tolx, from
      // row i or from the merged root row. This is why the root's activities are kept current
      // during the trial. For x_j >= 0, an implied bound of 0.5 passes and one of -1 does not.
      if (ctx->bkx[j] != KVR_BK_FR) {
        const int32_t rows[2] = {i, root};
        const double vals[2] = {aij, coef[j]};
        int32_t lowrow, uprow;
        double lo, up;
        prlog_bestimpliedbounds(param, ctx, work->rowlinear, work->ncilax, work->nciuax, work->lax,
                                work->uax, j, 2, rows, vals, &lowrow, &lo, &uprow, &up);
        if (prslv_haslower(ctx->bkx[j]) && (lowrow == m || lo < ctx->blx[j] - tolx)) continue;
        if (prslv_hasupper(ctx->bkx[j]) && (uprow == m || up > ctx->bux[j] + tolx)) continue;
      }
      // A kept dual stays valid only when x_j's reduced cost is zero.
      if (param->keepdual && sol && sol->hassol && std::fabs(sol->slx[j] - sol->sux[j]) > param->tols)
        continue;
      // A carried basis keeps one basic item per row only when x_j, which
      // leaves with row i, is basic.
      if ((param->updateprimal || param->updatedual) && sol && sol->hassol &&
          sol->skx[j] != KVR_SK_BAS)
        continue;
      // Subtracting t times row i cancels x_j in the root. For a root 2x + y and a row 4x + 3z, t
      // = 0.5 and the merged row is y - 1.5z. Large multipliers are refused, and the negated test
      // refuses a NaN too.
      const double t = coef[j] / aij;
      if (!(std::fabs(t) <= 10000)) continue;
      // A dry run over the new coefficients, made before anything changes so that a refusal needs
      // no undoing. A result must count as cancelled or be clearly nonzero: with tolaij = 1e-12,
      // small is 1e-6, so 1e-13 passes as zero, 1e-3 passes as an entry and 1e-9 refuses the
      // merge.
      bool safe = true;
      for (int64_t p = acolt->ptrb[i]; p < acolt->ptre[i] && safe; ++p) {
        const int32_t k = acolt->sub[p];
        if (k == j || !live(k)) continue;
        const double v = (bitvec_test(colmask, k) ? coef[k] : 0.0) - acolt->val[p] * t;
        const double av = std::fabs(v);
        safe = !(av > tolaij && av < small) && av < param->tolbig;
      }
      if (!safe) continue;
      // Merge row i into the trial.
      bitvec_setbit(used, i);
      takeout(j);
      // For an equation the right-hand side moves into the root's bounds. A root 2x + y <= 10 with
      // 4x + 3z = 8 has t = 0.5 and becomes y - 1.5z <= 10 - 0.5 * 8 = 6.
      if (ctx->bkc[i] == KVR_BK_FX) {
        bitvec_clearbit(colmask, j);
        const double rhs = (ctx->blc[i] + ctx->buc[i]) / 2;
        if (prslv_haslower(ctx->bkc[root])) ctx->blc[root] -= t * rhs;
        if (prslv_hasupper(ctx->bkc[root])) ctx->buc[root] -= t * rhs;
      } else {
        // For an inequality the row's own activity s takes the place of x_j, with coefficient t
        // and the row's key and bounds. From 1 <= 4x + 3z <= 8 follows 2x = 0.5 s - 1.5 z with s
        // in [1, 8], so column j stays in the merged row.
        coef[j] = t;
        checkpro_addactivity(ctx, work, work->ncilax, work->nciuax, work->lax, work->uax,
                             ctx->blc[i], ctx->buc[i], t, root, ctx->bkc[i]);
      }
      for (int64_t p = acolt->ptrb[i]; p < acolt->ptre[i]; ++p) {
        const int32_t k = acolt->sub[p];
        if (k == j || !live(k)) continue;
        const bool in = bitvec_test(colmask, k);
        if (in) takeout(k);
        coef[k] = (in ? coef[k] : 0.0) - acolt->val[p] * t;
        // A count of zero means the column is new to this trial. A column that cancels loses its
        // colmask bit but keeps its count and its place in trial, so it is not listed twice if it
        // comes back and is still cleaned up at the end.
        if (cnt[k] == 0) trial[ntrial++] = k;
        cnt[k] += 1;
        if (std::fabs(coef[k]) <= tolaij) {
          bitvec_clearbit(colmask, k);
        } else {
          bitvec_setbit(colmask, k);
          addin(k);
        }
        sysenv_assert(ctx->sys, kSrc, __LINE__, ntrial <= n);
        if (work->islinear[k] && work->varnz[k] - cnt[k] == 1 && !bitvec_test(onstack, k)) {
          bitvec_setbit(onstack, k);
          dstack[top++] = k;
        }
      }
      chrows[off + merged] = i;
      chvars[off + merged] = j;
      ++merged, ++passmerged;
    }
    // Another pass pays only after a merge: the changed activities may now imply bounds that
    // failed before, so columns refused earlier are stacked again. A pass without a merge would
    // meet the same tests with the same numbers.
    if (passmerged == 0 || ntrial <= 1 || !clear()) break;
    passmerged = 0;
    for (int32_t q = 0; q < ntrial; ++q) {
      const int32_t k = trial[q];
      if (bitvec_test(colmask, k) && live(k) && work->islinear[k] &&
          work->varnz[k] - cnt[k] == 1 && !bitvec_test(onstack, k)) {
        bitvec_setbit(onstack, k);
        dstack[top++] = k;
      }
    }
    if (top == 0) break;
  }
  while (top > 0) bitvec_clearbit(onstack, dstack[--top]);
  // The saved values are copied back instead of reversing the updates, so no rounding error from
  // the trial remains in the root's bounds and activities.
  ctx->bkc[root] = bk0;
  ctx->blc[root] = bl0;
  ctx->buc[root] = bu0;
  work->ncilax[root] = nl0;
  work->nciuax[root] = nu0;
  work->lax[root] = l0;
  work->uax[root] = u0;
  // Only the columns met are cleared, which keeps the cost of a short trial independent of n. The
  // next root relies on colmask and cnt being clear everywhere.
  for (int32_t q = 0; q < ntrial; ++q) {
    bitvec_clearbit(colmask, trial[q]);
    cnt[trial[q]] = 0;
  }
  return merged;
}

// One round over the candidate roots. All chains are found before the first is eliminated, and no
// two of them share a row because of used. Then the new root rows and the touched columns are
// written, the scratch is popped, and the changed columns and roots are checked, which also yields
// the candidates of the next round.
int32_t Chains::sweep() {
  sysenv *sys = ctx->sys;
  spmat *acol = ctx->acol;
  used = push<uint32_t>(__LINE__, bitvec_words(m));
  elimrow = push<uint32_t>(__LINE__, bitvec_words(m));
  colmask = push<uint32_t>(__LINE__, bitvec_words(n));
  onstack = push<uint32_t>(__LINE__, bitvec_words(n));
  trial = push<int32_t>(__LINE__, n);
  cnt = push<int32_t>(__LINE__, n);
  dstack = push<int32_t>(__LINE__, n);
  coef = push<double>(__LINE__, n);
  chroot = push<int32_t>(__LINE__, m);
  chlen = push<int32_t>(__LINE__, m);
  chrows = push<int32_t>(__LINE__, m);
  chvars = push<int32_t>(__LINE__, m);
  elimroots = push<int32_t>(__LINE__, m);
  patidx = push<int32_t>(__LINE__, n);
  patval = push<double>(__LINE__, n);
  patmask = push<uint32_t>(__LINE__, bitvec_words(n));
  bitvec_clearall(m, used);
  bitvec_clearall(m, elimrow);
  bitvec_clearall(n, colmask);
  bitvec_clearall(n, onstack);
  bitvec_clearall(n, patmask);
  std::fill_n(cnt, n, 0);
  // Marking free rows as used excludes them both as roots and as rows to merge.
  for (int32_t i = 0; i < m; ++i)
    if (ctx->bkc[i] == KVR_BK_FR) bitvec_setbit(used, i);
  int32_t nchains = 0, off = 0;
  for (int32_t c = ncand - 1; c >= 0 && clear(); --c) {
    const int32_t root = cand[c];
    if (bitvec_test(used, root)) continue;
    bitvec_setbit(used, root);
    const int32_t k = trialchain(root, off);
    if (k == 0) {
      // A root that merged nothing is released, so a root tried later can still take it into its
      // own chain.
      bitvec_clearbit(used, root);
      continue;
    }
    chroot[nchains] = root;
    chlen[nchains] = k;
    ++nchains;
    off += k;
  }
  // Eliminate the chains found; each stores its new root row.
  int32_t r = 0, nelim = 0;
  prslv_access acc{sys, work->connz, work->varnz, ctx->bkc, ctx->bkx, acol, acolt};
  prlog_pattern pat{0, patidx, patval, patmask};
  off = 0;
  for (int32_t c = 0; c < nchains && r == 0 && clear(); off += chlen[c], ++c) {
    const int32_t root = chroot[c], k = chlen[c];
    // The columns of the rows involved, before the root row changes.
    auto listrow = [&](int32_t i) {
      for (int64_t p = acolt->ptrb[i]; p < acolt->ptre[i]; ++p) listcol(acolt->sub[p]);
    };
    int32_t refused = 0;
    // Remembers where this chain's columns begin in cols, so that a refused chain can take back
    // exactly the ones it added.
    const int32_t before = ncols;
    listrow(root);
    for (int32_t t = 0; t < k; ++t) listrow(chrows[off + t]);
    r = prlog_elimdoubletonchain(param, ctx, sol, stats, work, &acc, root, k, chrows + off,
                                 chvars + off, &refused, &pat, stk);
    if (r || refused) {
      // Nothing changed: these columns need no rewriting.
      for (int32_t q = before; q < ncols; ++q) bitvec_clearbit(listed, cols[q]);
      ncols = before;
      continue;
    }
    bitvec_setbit(elimrow, root);
    elimroots[nelim++] = root;
    if (!spmat_resizevec(acolt, root, pat.patlen)) {
      // The old row is in the pattern already: its room is free as well.
      int64_t nnz = 0;
      spmat_shrinkvec(acolt, root, 0);
      reduce_cleanrows(ctx, 1, acolt, work->connz, &nnz, stk);
      sysenv_assert(sys, kSrc, __LINE__, spmat_resizevec(acolt, root, pat.patlen) != 0);
    }
    // Taken after the resize and the possible clean-up, since both may move the row within the
    // store.
    const int64_t b = acolt->ptrb[root];
    // patidx is a packed list of columns while patval is indexed by column number, hence the
    // double lookup.
    for (int32_t q = 0; q < pat.patlen; ++q) {
      acolt->sub[b + q] = pat.patidx[q];
      acolt->val[b + q] = pat.patval[pat.patidx[q]];
    }
  }
  // The touched columns: entries of removed rows and of the roots leave,
  // each root comes back with its new coefficient.
  if (nelim > 0) {
    // cnt holds the new lengths; the storage keeps its old end meanwhile.
    for (int32_t q = 0; q < ncols; ++q) {
      const int32_t j = cols[q];
      if (!live(j)) continue;
      // The column is compacted in place: w never passes p, so no entry is overwritten before it
      // has been read.
      int64_t w = acol->ptrb[j];
      for (int64_t p = acol->ptrb[j]; p < acol->ptre[j]; ++p) {
        const int32_t s = acol->sub[p];
        if (ctx->bkc[s] == KVR_BK_FR || bitvec_test(elimrow, s)) continue;
        acol->sub[w] = s, acol->val[w] = acol->val[p], ++w;
      }
      cnt[j] = int32_t(w - acol->ptrb[j]);
    }
    for (int32_t e = 0; e < nelim; ++e) {
      const int32_t root = elimroots[e];
      for (int64_t p = acolt->ptrb[root]; p < acolt->ptre[root]; ++p) {
        const int32_t j = acolt->sub[p];
        // A column never grows: the root takes the place of a row it lost.
        sysenv_assert(sys, kSrc, __LINE__,
                      bitvec_test(listed, j) && acol->ptrb[j] + cnt[j] < acol->ptre[j]);
        // Roots go in behind the kept entries. A column with rows 2, 5 and 9, where 9 was merged
        // into root 5, first shrinks to row 2 and then receives 5 with its new coefficient, giving
        // length 2 against the old 3.
        acol->sub[acol->ptrb[j] + cnt[j]] = root;
        acol->val[acol->ptrb[j] + cnt[j]] = acolt->val[p];
        cnt[j] += 1;
      }
    }
    for (int32_t q = 0; q < ncols; ++q) {
      const int32_t j = cols[q];
      if (!live(j)) continue;
      spmat_shrinkvec(acol, j, cnt[j]);
      cnt[j] = 0;
    }
  }
  // Columns that were fixed on the way drop out of the list and lose their bit; the others are
  // needed for the checks after the pops.
  int32_t kept = 0;
  for (int32_t q = 0; q < ncols; ++q) {
    const int32_t j = cols[q];
    if (live(j)) cols[kept++] = j;
    else bitvec_clearbit(listed, j);
  }
  ncols = kept;
  pop(&patmask);
  pop(&patval);
  pop(&patidx);
  // The roots to try next (kept in elimroots, which outlives the sweep
  // scratch below it only by copying).
  const int32_t roots = nelim;
  // cand has been walked to its end by now and can take the roots. This has to happen before
  // elimroots is popped.
  std::copy_n(elimroots, roots, cand);
  pop(&elimroots);
  pop(&chvars);
  pop(&chrows);
  pop(&chlen);
  pop(&chroot);
  pop(&coef);
  pop(&dstack);
  pop(&cnt);
  pop(&trial);
  pop(&onstack);
  pop(&colmask);
  pop(&elimrow);
  pop(&used);
  // With the list emptied here, a sweep that eliminated nothing ends the caller's loop. A further
  // sweep thus needs at least one chain eliminated in this one.
  ncand = 0;
  if (r || roots == 0) return r;
  // The touched linear columns, sorted by row, against parallel columns.
  {
    int32_t nlin = 0;
    for (int32_t q = 0; q < ncols; ++q) {
      const int32_t j = cols[q];
      int64_t w = acol->ptrb[j];
      for (int64_t p = acol->ptrb[j]; p < acol->ptre[j]; ++p)
        if (ctx->bkc[acol->sub[p]] != KVR_BK_FR)
          acol->sub[w] = acol->sub[p], acol->val[w] = acol->val[p], ++w;
      acol->ptre[j] = w;
      // Insertion sort: the columns are short.
      for (int64_t p = acol->ptrb[j] + 1; p < w; ++p) {
        const int32_t s = acol->sub[p];
        const double v = acol->val[p];
        // Entries larger than s move up one place until s fits: rows 2, 9, 5, with root 5 appended
        // last, become 2, 5, 9. Equal rows would keep their order.
        int64_t t = p;
        for (; t > acol->ptrb[j] && acol->sub[t - 1] > s; --t)
          acol->sub[t] = acol->sub[t - 1], acol->val[t] = acol->val[t - 1];
        acol->sub[t] = s, acol->val[t] = v;
      }
      if (work->islinear[j]) cols[nlin++] = j;
    }
    for (int32_t q = 0; q < ncols; ++q) bitvec_clearbit(listed, cols[q]);
    r = dupvar_checkpartial(param, ctx, sol, stats, work, nlin, cols, stk);
    ncols = 0;
  }
  // cand is read and refilled in the same loop. ncand never exceeds e, so a root is written only
  // to a slot that has already been read. A root stays a candidate while it still restricts
  // something and has a side with fewer than two infinite contributions.
  for (int32_t e = 0; e < roots && r == 0 && clear(); ++e) {
    const int32_t root = cand[e];
    if (ctx->bkc[root] == KVR_BK_FR) continue;
    r = checkcon_colsingletons(param, ctx, sol, stats, work, acolt, root, stk);
    if (r == 0 && ctx->bkc[root] != KVR_BK_FR &&
        (work->ncilax[root] < 2 || work->nciuax[root] < 2))
      cand[ncand++] = root;
  }
  return r;
}

}  // namespace

// The scratch in bytes that the two passes need on the stack. The terms mirror the pushes one by
// one, so a new array in either pass needs its term here. Both dimensions count as at least 1, as
// they do in the pushes.
int64_t checkdbl_worksize(const prslv_ctx *ctx) {
  const int64_t m = std::max(ctx->numcon, 1), n = std::max(ctx->numvar, 1);
  const int64_t wm = 4 * (bitvec_words(m) + 1), wn = 4 * (bitvec_words(n) + 1);
  // Every push may lose up to 16 bytes to alignment.
  const int64_t slack = 24 * 16;
  // Four integer arrays and one of doubles over the rows, two bit sets over the rows and one over
  // the columns: the arrays of the doubleton step.
  const int64_t initial = 16 * m + 8 * m + 2 * wm + wn + slack;
  // The chain pass: its lists across sweeps, then either a sweep (with the
  // chain reduction's row and a compaction of the row store on top) or the
  // checks of the touched columns and roots.
  const int64_t lists = 4 * m + 4 * n + wn;
  const int64_t sweep = 2 * wm + 3 * wn + 4 * 5 * m + 4 * 4 * n + 8 * 2 * n + 8 * n + 20 * m;
  // The sweep pops its arrays before it calls these checks, so the larger of the two needs counts,
  // not their sum. The lists that live across sweeps come on top of either.
  const int64_t after = std::max(dupvar_worksize(ctx), checkpro_worksize(ctx));
  return std::max(initial, lists + std::max(sweep, after) + slack);
}

int32_t checkpro_checkinitial(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                              prslv_stats *stats, prslv_work *work, spmat **acolt, stkbuf *stk,
                              void *cbhandle, prslv_progressfn cbfunc) {
  double phase = 0, start = 0;
  prlog_beginphase(param, ctx, "Check initial", &phase);
  prslv_begintimer(ctx, param, stats, PRSLV_SLOT_CHECKINITIAL, &start);
  const int32_t m = ctx->numcon, n = ctx->numvar;
  int32_t r = sweep(param, ctx, sol, stats, work, *acolt);
  // This step may replace the row store, so it gets the address of the pointer, and each call
  // after it reads the pointer afresh.
  if (r == 0 && stats->prosta == 0) r = doubletons(param, ctx, sol, stats, work, acolt, stk);
  prlog_printf(param, ctx, 2, "%-40s: %-8d\n", "Number of cons. rem. by dou.", stats->numdoubcon);
  if (r == 0 && stats->prosta == 0)
    r = checkpro_singletonvars(param, ctx, sol, stats, work, *acolt, stk);
  // A negative limit means any number of eliminator runs; otherwise neither the dependent-row
  // check nor the eliminator starts here once the limit is reached.
  if (r == 0 && stats->prosta == 0 &&
      (param->elimmaxnumtries < 0 || stats->elimnumruns < param->elimmaxnumtries)) {
    // Many doubleton equalities or free variables make the dependent-row
    // check and the eliminator worth running now.
    int32_t d2 = 0, d4 = 0, f = 0;
    auto recount = [&] {
      d2 = d4 = f = 0;
      for (int32_t i = 0; i < m; ++i) {
        if (ctx->bkc[i] != KVR_BK_FX || !work->rowlinear[i]) continue;
        d2 += work->connz[i] == 2;
        d4 += work->connz[i] == 4;
      }
      for (int32_t j = 0; j < n; ++j) f += ctx->bkx[j] == KVR_BK_FR && work->islinear[j];
    };
    recount();
    // The thresholds use integer division. With m = 100, fewer than 20 doubleton equalities and
    // free variables together lead to the eliminator only if 10 or more equalities have four
    // entries. With m below 5 the first threshold is 0, the test cannot hold and the other branch
    // is taken.
    if (d2 + f < m / 5) {
      if (d4 >= m / 10) r = eliminate(param, ctx, sol, stats, work, *acolt, stk, cbhandle, cbfunc);
    } else {
      if (d4 <= m / 10 && param->lindepuse && stats->numfreecon < m) {
        if (cbfunc) r = cbfunc(cbhandle, PRSLV_EVENT_PROGRESS, stats);
        if (r == 0 && stats->prosta == 0)
          r = linblk_check(param, ctx, sol, stats, work, *acolt, stk, cbhandle, cbfunc);
      }
      // The dependent-row check may have removed rows, so the counts are taken again before the
      // eliminator is decided on.
      recount();
      if (!(d2 + f < m / 5 && d4 < m / 10) && r == 0 && stats->prosta == 0)
        r = eliminate(param, ctx, sol, stats, work, *acolt, stk, cbhandle, cbfunc);
    }
  }
  // Failures are carried in r up to this point instead of returning early, so the timer and the
  // phase are closed on every path.
  prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_CHECKINITIAL, &start);
  prlog_endphase(param, ctx, stats, "Check initial", r, &phase);
  return r;
}

int32_t checkpro_doubletonvars(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                               prslv_stats *stats, prslv_work *work, spmat *acolt, stkbuf *stk) {
  double phase = 0, start = 0;
  prlog_beginphase(param, ctx, "Check doubleton variables", &phase);
  prslv_begintimer(ctx, param, stats, kSlotDoubletonVars, &start);
  const int32_t m = ctx->numcon, n = ctx->numvar;
  // The braces fill the members in the order of their declaration, up to n; the rest keep their
  // default initializers. Reordering the first members would change what is passed here.
  Chains ch{param, ctx, sol, stats, work, acolt, stk, m, n};
  ch.cand = pusht<int32_t>(stk, __LINE__, m);
  ch.cols = pusht<int32_t>(stk, __LINE__, n);
  ch.listed = pusht<uint32_t>(stk, __LINE__, bitvec_words(n));
  bitvec_clearall(n, ch.listed);
  // Roots: rows bounded on a side but for at most one contribution, or
  // holding a free linear variable of two entries; the longest first. A
  // row without a linear variable of two entries starts no chain: the
  // first sweep leaves those counts as they are, so it is not tried.
  // Found from the columns of two entries, which are few, instead of
  // through every row: the rows are flagged in cand first, and the flags
  // become the list of roots in place, in row order.
  const spmat *acol = ctx->acol;
  std::fill_n(ch.cand, m, 0);
  for (int32_t j = 0; j < n; ++j) {
    if (work->varnz[j] != 2 || !work->islinear[j] || !ch.live(j)) continue;
    const bool fr = ctx->bkx[j] == KVR_BK_FR;
    for (int64_t p = acol->ptrb[j]; p < acol->ptre[j]; ++p) {
      const int32_t i = acol->sub[p];
      if (ctx->bkc[i] == KVR_BK_FR || !work->rowlinear[i]) continue;
      // Several columns may flag the same row; setting 1 again changes nothing, so no row enters
      // the list twice.
      if (fr || work->ncilax[i] <= 1 || work->nciuax[i] <= 1) ch.cand[i] = 1;
    }
  }
  for (int32_t i = 0; i < m; ++i)
    if (ch.cand[i]) ch.cand[ch.ncand++] = i;
  // The order is ascending because the sweep walks the list from its end. Rows 0, 1 and 2 with 3,
  // 5 and 3 entries are stored as 0, 2, 1 and tried as 1, 2, 0. The stable sort makes the order
  // among equal lengths reproducible.
  std::stable_sort(ch.cand, ch.cand + ch.ncand,
                   [work](int32_t a, int32_t b) { return work->connz[a] < work->connz[b]; });
  int32_t r = 0;
  while (r == 0 && stats->prosta == 0 && ch.ncand > 0) r = ch.sweep();
  stkbuf_popt(stk, kSrc, __LINE__, &ch.listed);
  stkbuf_popt(stk, kSrc, __LINE__, &ch.cols);
  stkbuf_popt(stk, kSrc, __LINE__, &ch.cand);
  prslv_endtimer(ctx, param, stats, sol, kSlotDoubletonVars, &start);
  prlog_endphase(param, ctx, stats, "Check doubleton variables", r, &phase);
  return r;
}
