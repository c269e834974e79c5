/*
 * Fixes or merges columns of A that are multiples of one another, and detects dual infeasibility
 * along such a pair. The passes collect candidate columns, have them partitioned into classes
 * chained by next links, and give each class to dupvar_checkclass with one scale per member. That
 * either drops half of a split pair or runs the sweep, which sorts by cost over scale, merges
 * equal ratios and then calls the pair test. Results go into ctx, sol and stats; loops stop at a
 * nonzero return code or once stats->prosta is set. Scratch comes from stk and must be popped in
 * reverse order of the pushes.
 */
#include "prslv/dupvar.h"

#include <kovra.h>

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/stkbuf.h"
#include "cpub/sysenv.h"
#include "prslv/prlog.h"
#include "prslv/prlogdup.h"
#include "prslv/reduce.h"

static const char *const kSrc = "src/prslv/dupvar";

int32_t dupvar_sameratio(const prslv_ctx *, const prslv_param *param, double a, double b,
                         double c, double d) {
  // Both b and d must be nonzero. With tols = 1e-8 the relative limit is 1e-4 * 1e-8 = 1e-12, far
  // tighter than tols itself, so only ratios equal up to rounding count as the same.
  const double r1 = a / b, r2 = c / d, tau = param->tols;
  const double scale = std::max({1.0, std::fabs(r1), std::fabs(r2)});
  return std::fabs(r1 - r2) <= std::sqrt(tau) * tau * scale;
}

int64_t dupvar_worksize(const prslv_ctx *ctx) {
  // The counts are widened to 64 bits before multiplying; in int32 the 64 n of the column pass
  // would overflow beyond about 33 million columns. Taking the larger of the two sums covers
  // either pass alone, not both holding scratch at once.
  const int64_t m = ctx->numcon, n = ctx->numvar;
  // The column pass: 8 int32 and 4 doubles a column, 2 int32 a row; the
  // row pass: 8 int32 and 3 doubles a row, 2 int32 a column; alignment.
  return std::max(32 * n + 8 * m + 32 * n, 32 * m + 24 * m + 8 * n) + 16 * 32;
}

namespace {

bool clear(const prslv_stats *stats) { return stats->prosta == 0; }

}  // namespace

// Raising x_g by t and moving x_e by -lambda t leaves every row activity unchanged and changes the
// cost by d t. So d gives the direction g prefers, provided e can follow without meeting a bound.
// Example: cg = 5, ag = 2, ce = 2, ae = 1 give lambda = 2 and d = 1; if e has only a lower bound,
// g can fall while e rises, saving 1 per unit, so g goes to its lower bound.
int32_t dupvar_dominatedpair(double cg, double ag, double ce, double ae, const prslv_param *param,
                             prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats,
                             prslv_work *work, int32_t g, int32_t e) {
  if (work->varnz[g] < 1) return 0;
  const double tau = param->tols, lambda = ag / ae, d = cg - lambda * ce;
  const int32_t be = ctx->bkx[e], bg = ctx->bkx[g];
  // dec holds when x_g may fall without limit as far as e is concerned: e then moves by +lambda
  // per unit, so it must be unbounded on that side. inc is the same for a rising x_g. A ranged or
  // fixed e gives neither and cannot absorb anything.
  const bool dec = be == KVR_BK_FR || (be == KVR_BK_LO && lambda > 0) ||
                   (be == KVR_BK_UP && lambda <= 0);
  const bool inc = be == KVR_BK_FR || (be == KVR_BK_LO && lambda <= 0) ||
                   (be == KVR_BK_UP && lambda > 0);
  if (!dec && !inc) return 0;
  const bool gl = prslv_haslower(bg), gu = prslv_hasupper(bg);
  auto fix = [&](bool atlower) {
    return prlog_dupvarsfix(param, ctx, sol, stats, work, e, ae / ag, g, atlower);
  };
  // dir is the sign of the movement of x_g along the ray: -1 when it falls for ever, +1 when it
  // rises.
  auto report = [&](double dir) {
    const spmat *acol = ctx->acol;
    const int32_t count = static_cast<int32_t>(acol->ptre[g] - acol->ptrb[g]);
    return prlog_dupvarsdualinfeas(param, ctx, sol, stats, lambda, dir, work, g, e, count,
                                   acol->sub + acol->ptrb[g]);
  };
  // Both directions are open only when e is free. Then g settles at whichever bound its reduced
  // cost d favours, and a missing bound on that side means the cost falls without limit.
  if (dec && inc) {
    int32_t r = 0;
    bool reported = false;
    if (d > tau && !gl) r = report(-1.0), reported = true;
    else if (d < -tau && !gu) r = report(1.0), reported = true;
    if (reported) return r;
    switch (bg) {
      case KVR_BK_LO:
      case KVR_BK_FX:
      case KVR_BK_RA:
        // Ties within tau go to the lower bound. A KVR_BK_LO column with d < -tau was already
        // reported above, so the next line is reached only by columns that have an upper bound.
        if (d >= -tau) return fix(true);
        if (gu) return fix(false);
        return 0;
      case KVR_BK_UP: return d <= tau ? fix(false) : 0;
      case KVR_BK_FR: return fix(true);  // a free column goes to zero
      default: return 0;
    }
  }
  // Only a fall of x_g can be absorbed. With d < -tau the column would rather rise, which e cannot
  // follow for ever, so nothing is decided and 0 comes back.
  if (dec) {
    if (d > tau) return gl ? fix(true) : report(-1.0);
    if (d >= -tau && gl) return fix(true);
    return 0;
  }
  // Mirror case: only a rise can be absorbed, so d > tau leaves the pair undecided.
  if (d < -tau) return gu ? fix(false) : report(1.0);
  if (d <= tau && gu) return fix(false);
  return 0;
}

namespace {

// Runs of equal cost ratio merged, then the pair tests against an absorber
// from each end of the ratio order. nfixed (may be NULL) counts the fixings.
int32_t sweep(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats,
              prslv_work *work, int32_t k, const int32_t *members, const double *scale,
              int32_t *nfixed, stkbuf *stk) {
  if (k < 2) return 0;
  // Small sets (most calls) sort on the C stack.
  constexpr int32_t kSmall = 8;
  int32_t smalllist[kSmall];
  double smallratio[kSmall];
  int32_t *list = smalllist;
  double *ratio = smallratio;
  // list is pushed before ratio, so ratio can be released right after the sort while list lives on
  // to the end of the function.
  if (k > kSmall) {
    list = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 4 * uint64_t(k), 8));
    ratio = static_cast<double *>(stkbuf_push(stk, kSrc, __LINE__, 8 * uint64_t(k), 8));
  }
  // Until the sort is done, list holds positions in members, not variables, because ratio is
  // indexed by position.
  for (int32_t t = 0; t < k; ++t) list[t] = t;
  for (int32_t t = 0; t < k; ++t) ratio[t] = ctx->cx[members[t]] / scale[members[t]];
  // Equal ratios in the order of the variables (a total order: members are
  // distinct, so any sort gives the same list).
  auto before = [ratio, members](int32_t a, int32_t b) {
    return ratio[a] < ratio[b] || (ratio[a] == ratio[b] && members[a] < members[b]);
  };
  if (k <= kSmall) {
    for (int32_t t = 1; t < k; ++t) {
      const int32_t v = list[t];
      int32_t u = t;
      for (; u > 0 && before(v, list[u - 1]); --u) list[u] = list[u - 1];
      list[u] = v;
    }
  } else {
    std::sort(list, list + k, before);
  }
  // Positions become variable indices here; ratio no longer matches list afterwards, and r_of
  // computes ratios from ctx->cx instead.
  for (int32_t t = 0; t < k; ++t) list[t] = members[list[t]];
  if (k > kSmall) stkbuf_popt(stk, kSrc, __LINE__, &ratio);
  auto r_of = [&](int32_t j) { return ctx->cx[j] / scale[j]; };
  auto same = [&](double a, double b) { return dupvar_sameratio(ctx, param, a, 1.0, b, 1.0); };
  int32_t r = 0;
  // A run is measured against its first member f, not between neighbours, so a chain of tiny steps
  // cannot join ratios that lie far apart.
  for (int32_t i = 0; i < k && r == 0 && clear(stats);) {
    const int32_t f = list[i];
    const double rf = r_of(f);
    int32_t end = i + 1;
    while (end < k && same(rf, r_of(list[end]))) ++end;
    int32_t t = i + 1;
    for (; t < end; ++t) {
      const int32_t g = list[t];
      // Free columns are not merged. A free g ends the run and becomes the next f, while a free f
      // is passed over by itself; t starts at i + 1, so the loop always advances.
      if (ctx->bkx[f] == KVR_BK_FR || !clear(stats) || ctx->bkx[g] == KVR_BK_FR) break;
      // The ratios are computed again because the run was delimited before any of its merges. The
      // factor handed on is the multiple between the columns: scales 2 for f and 6 for g give 3.
      if (same(r_of(g), r_of(f))) {
        r = prlog_dupvars(param, ctx, sol, stats, work, f, scale[g] / scale[f], g, nullptr);
        if (r) break;
      }
    }
    i = t;
  }
  auto pairs = [&](int32_t e) {
    for (int32_t t = 0; t < k && r == 0 && clear(stats); ++t) {
      const int32_t g = list[t];
      // A fixed g has no freedom left. Skipping it also makes the count below right: a g that is
      // fixed after the test was fixed by that test.
      if (g == e || ctx->bkx[g] == KVR_BK_FX) continue;
      r = dupvar_dominatedpair(ctx->cx[g], scale[g], ctx->cx[e], scale[e], param, ctx, sol,
                               stats, work, g, e);
      if (nfixed && r == 0 && ctx->bkx[g] == KVR_BK_FX) *nfixed += 1;
    }
  };
  if (r == 0 && clear(stats)) {
    // Front: a member that can raise the common activity without limit.
    for (int32_t t = 0; t < k; ++t) {
      // The list ascends in cost per unit of activity, so the first member able to raise the
      // activity is the cheapest supplier, and one absorber is enough. Example with unit scales: e
      // at ratio 1 with only a lower bound and g at ratio 3 give d = 2, so g goes to its lower
      // bound and e supplies the rest.
      const int32_t e = list[t], be = ctx->bkx[e];
      if (be == KVR_BK_FR || (scale[e] >= 0 && !prslv_hasupper(be)) ||
          (scale[e] <= 0 && !prslv_haslower(be))) {
        pairs(e);
        break;
      }
    }
  }
  if (r == 0 && clear(stats)) {
    // Back: one that can lower it without limit.
    for (int32_t t = k - 1; t >= 0; --t) {
      // From the far end the first match has the highest ratio, so it saves the most cost per unit
      // of activity taken away. Bounds are read afresh, since the front pass may have fixed
      // members.
      const int32_t e = list[t], be = ctx->bkx[e];
      if (be == KVR_BK_FR || (scale[e] >= 0 && !prslv_haslower(be)) ||
          (scale[e] <= 0 && !prslv_hasupper(be))) {
        pairs(e);
        break;
      }
    }
  }
  // Errors and a new problem status end the loops rather than return, so this pop is reached on
  // every path after the push.
  if (k > kSmall) stkbuf_popt(stk, kSrc, __LINE__, &list);
  return r;
}

}  // namespace

int32_t dupvar_rowsingletons(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                             prslv_stats *stats, prslv_work *work, int32_t k,
                             const int32_t *list, const double *scale, int32_t *nfixed,
                             stkbuf *stk) {
  *nfixed = 0;
  // The sweep only adds to the counter, and a list shorter than two returns at once, so it has to
  // be zeroed beforehand.
  return sweep(param, ctx, sol, stats, work, k, list, scale, nfixed, stk);
}

int32_t dupvar_checkclass(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                          prslv_stats *stats, prslv_work *work, int32_t k, const int32_t *members,
                          const double *scale, stkbuf *stk) {
  if (k < 2) return 0;
  // The split pair shortcut is taken only when neither primal nor dual values are being updated;
  // otherwise the class goes to the sweep.
  if (!param->updateprimal && !param->updatedual && k == 2) {
    const int32_t j1 = members[0], j2 = members[1];
    const double s1 = scale[j1], s2 = scale[j2];
    const int32_t b1 = ctx->bkx[j1], b2 = ctx->bkx[j2];
    const int32_t P = s1 > 0 ? j1 : j2, N = s1 > 0 ? j2 : j1;
    // Raising P by 1/scale[P] and N by 1/|scale[N]| cancels in the rows and costs the difference
    // tested here. If that is not negative, growing both never pays. Example: scales 2 and -2 with
    // costs 3 and 1 give 1.5 + 0.5 = 2. Both lower bounds must be zero so that either variable can
    // end at zero.
    if (work->varnz[j1] > 0 && s1 * s2 < 0 && prslv_haslower(b1) && prslv_haslower(b2) &&
        ctx->blx[j1] == 0.0 && ctx->blx[j2] == 0.0 &&
        ctx->cx[P] / scale[P] - ctx->cx[N] / scale[N] >= -param->tols) {
      const spmat *acol = ctx->acol;
      int32_t o = -1;
      for (int64_t p = acol->ptrb[j1]; p < acol->ptre[j1] && o < 0; ++p) {
        const int32_t i = acol->sub[p], bk = ctx->bkc[i];
        // The row must hold just these two live entries, be linear and have no constant, so that
        // its bounds speak about the pair alone.
        if (work->connz[i] != 2 || !work->rowlinear[i] || std::fabs(ctx->cc[i]) > param->tols)
          continue;
        const double bl = ctx->blc[i], bu = ctx->buc[i];
        // The bounds must keep the row activity on one side of zero. With its sign known, one of
        // the two variables can stay at zero. A range from -1 to 4 fails, one from 0 to 4 passes.
        const bool side = (bk == KVR_BK_UP && bu <= 0) ||
                          ((bk == KVR_BK_FX || bk == KVR_BK_RA) && (bu <= 0 || bl >= 0)) ||
                          (bk == KVR_BK_LO && bl >= 0);
        if (side) o = i;
      }
      if (o >= 0) {
        const int32_t np = static_cast<int32_t>(acol->ptre[P] - acol->ptrb[P]);
        const int32_t nn = static_cast<int32_t>(acol->ptre[N] - acol->ptrb[N]);
        return prlog_dompair(param, ctx, sol, stats, work, P, 1.0 / scale[P], 1.0 / scale[N], np,
                             acol->sub + acol->ptrb[P], acol->val + acol->ptrb[P], N, nn,
                             acol->sub + acol->ptrb[N], acol->val + acol->ptrb[N], o);
      }
    }
  }
  // No counter is passed, as a class has no use for the number of fixings. This is also the way
  // out when no suitable row was found.
  return sweep(param, ctx, sol, stats, work, k, members, scale, nullptr, stk);
}

namespace {

// Scratch of one partition: the start list, links, cursors, index heads and
// scales; the caller fills cand[0..count).
struct Partition {
  // cand is input and output: candidate vectors go in, one head per class comes out. next links
  // the members of a class, and the value nvec ends a chain.
  int32_t *cand, *next, *q, *heads;
  double *dwork;
};

Partition pushpartition(stkbuf *stk, int32_t nvec, int32_t vlen) {
  Partition p;
  // At least one element is requested so that an empty matrix does not ask for zero bytes. For 5
  // vectors of length 3 the pushes are 20, 20, 60, 12 and 80 bytes.
  const uint64_t nv = std::max(nvec, 1), vl = std::max(vlen, 1);
  p.cand = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 4 * nv, 8));
  p.next = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 4 * nv, 8));
  p.q = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 12 * nv, 8));
  p.heads = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 4 * vl, 8));
  p.dwork = static_cast<double *>(stkbuf_push(stk, kSrc, __LINE__, 16 * nv, 8));
  std::fill_n(p.heads, vlen, 0);
  return p;
}

void poppartition(stkbuf *stk, Partition &p) {
  stkbuf_popt(stk, kSrc, __LINE__, &p.dwork);
  stkbuf_popt(stk, kSrc, __LINE__, &p.heads);
  stkbuf_popt(stk, kSrc, __LINE__, &p.q);
  stkbuf_popt(stk, kSrc, __LINE__, &p.next);
  stkbuf_popt(stk, kSrc, __LINE__, &p.cand);
}

void partition(const spmat *sp, const int32_t *mask, int32_t *count, Partition &p,
               double tol) {
  // The 64-bit nv keeps 3 * nv and 2 * nv from overflowing. These lengths must match the sizes
  // pushed for q and dwork, so p has to come from pushpartition with the dimensions of this same
  // matrix.
  const int64_t nv = sp->nvec;
  spmat_parallelclasses(sp, mask, count, p.cand, p.next, 3 * nv, tol, p.q, sp->vlen, p.heads,
                        2 * nv, p.dwork);
}

// The same when some class may have two members; none (count 0) when every
// class surely has one, which the class walks would skip. paired tells
// whether the last partition had a class of two or more, and is updated.
void partitionsome(const spmat *sp, const int32_t *mask, int32_t *count, Partition &p,
                   double tol, int32_t *paired) {
  const int64_t nv = sp->nvec;
  // The cheap test runs only if paired is zero. After a run that left a pair, another is likely,
  // so the full partition is made directly.
  if (!*paired &&
      !spmat_hasparallel(sp, mask, *count, p.cand, p.next, 3 * nv, tol, p.q, p.dwork)) {
    *count = 0;
    return;
  }
  partition(sp, mask, count, p, tol);
  // The partition lists the classes of one vector first.
  *paired = *count > 0 && p.next[p.cand[*count - 1]] != nv;
}

}  // namespace

int32_t dupvar_check(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats,
                     prslv_work *work, spmat *acolt, int32_t *ncls, int32_t *clshead,
                     int32_t *clsnext, stkbuf *stk) {
  sysenv *sys = ctx->sys;
  const char *name = "Checking for duplicate variables";
  double phase = 0, start = 0;
  prlog_beginphase(param, ctx, name, &phase);
  prslv_begintimer(ctx, param, stats, PRSLV_SLOT_DUPVAR, &start);
  sysenv_assert(sys, kSrc, __LINE__, work != nullptr);
  const int32_t m = ctx->numcon, n = ctx->numvar;
  sysenv_assert(sys, kSrc, __LINE__, m == 0 || work->connz != nullptr);
  spmat *acol = ctx->acol;
  const uint64_t mm = std::max(m, 1), nn = std::max(n, 1);
  int32_t *include = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 4 * mm, 8));
  int32_t *mark = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 4 * nn, 8));
  int32_t *members = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 4 * nn, 8));
  int32_t *handled = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 4 * nn, 8));
  double *scale = static_cast<double *>(stkbuf_push(stk, kSrc, __LINE__, 8 * nn, 8));
  Partition p = pushpartition(stk, n, m);
  // Free rows put no limit on the activity, so their entries do not count when columns are
  // compared.
  for (int32_t i = 0; i < m; ++i) include[i] = ctx->bkc[i] != KVR_BK_FR;
  int32_t count = 0;
  bool anymarked = false;
  for (int32_t j = 0; j < n; ++j) {
    mark[j] = 0;
    // The length test uses live entries.
    if (work->varnz[j] < 2 || !work->islinear[j]) continue;
    p.cand[count++] = j;
    // A column in index order has its included rows in order too.
    if (reduce_vecinorder(acol, j)) continue;
    int32_t last = -1;
    for (int64_t q = acol->ptrb[j]; q < acol->ptre[j]; ++q) {
      const int32_t i = acol->sub[q];
      if (!include[i]) continue;
      // Equal indices count as out of order too. Rows 2, 5, 3 mark the column, but not if row 5 is
      // free, since only included rows are compared.
      if (i <= last) mark[j] = 1;
      last = i;
    }
    anymarked = anymarked || mark[j];
  }
  if (anymarked) {
    double t0 = 0;
    prslv_begintimer(ctx, param, stats, PRSLV_SLOT_DUPVARSORT, &t0);
    int64_t nnz = 0;
    // The marked columns are refilled from the row form, so that form has to be current first.
    // Both steps must come before the partition and the scales, which rely on the order of the
    // entries.
    reduce_cleanrows(ctx, 0, acolt, work->connz, &nnz, stk);
    spmat_refillmarked(acol, mark, acolt);
    prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_DUPVARSORT, &t0);
  }
  int32_t r = 0, nhandled = 0;
  if (count > 0) {
    // A mask that would drop nothing for these candidates is replaced by null, meaning that every
    // entry counts.
    const int32_t *mask = reduce_maskkeepsall(acol, include, count, p.cand) ? nullptr : include;
    partitionsome(acol, mask, &count, p, param->toldup, &work->colpaired);
    for (int32_t c = 0; c < count && r == 0 && clear(stats); ++c) {
      const int32_t head = p.cand[c];
      if (p.next[head] == n) continue;
      // Heads are kept because the links in p.next are walked again below, after the reductions.
      // Classes are disjoint, so n slots are enough.
      handled[nhandled++] = head;
      int32_t k = 0;
      for (int32_t j = head; j != n; j = p.next[j]) {
        members[k++] = j;
        // The scale is the first included entry. Parallel columns have it in the same row, so
        // quotients of scales are the multiples between columns: (2, 4) and (-3, -6) get 2 and -3,
        // a factor of -1.5. The preset 1.0 avoids a zero divisor if no row is included.
        scale[j] = 1.0;
        for (int64_t q = acol->ptrb[j]; q < acol->ptre[j]; ++q)
          if (include[acol->sub[q]]) {
            scale[j] = acol->val[q];
            break;
          }
      }
      r = dupvar_checkclass(param, ctx, sol, stats, work, k, members, scale, stk);
    }
    // A class the reductions took down to one live column will not come
    // back by itself: the next partition then goes with the cheap test.
    if (work->colpaired) {
      // The flag stays set only if some handled class still has two unfixed columns; counting
      // stops at two. A class of three with two fixed counts as one.
      work->colpaired = 0;
      for (int32_t c = 0; c < nhandled && !work->colpaired; ++c) {
        int32_t live = 0;
        for (int32_t j = handled[c]; j != n && live < 2; j = p.next[j])
          live += ctx->bkx[j] != KVR_BK_FX;
        work->colpaired = live >= 2;
      }
    }
  }
  // clshead and clsnext are touched only when ncls is given.
  if (ncls) {
    *ncls = 0;
    for (int32_t c = 0; c < nhandled; ++c) {
      const int32_t head = handled[c];
      sysenv_assert(sys, kSrc, __LINE__, head >= 0 && head < n);
      int32_t k = 0;
      for (int32_t j = head; j != n; j = p.next[j])
        if (ctx->bkx[j] != KVR_BK_FX) members[k++] = j;
      if (k < 2) continue;
      // The new head may differ from the partition's, which can be fixed by now. Example with n =
      // 12: class 3, 7, 9 with 3 fixed gives head 7, clsnext[7] = 9 and clsnext[9] = 12. Entries
      // of variables outside the returned classes are not written.
      clshead[(*ncls)++] = members[0];
      for (int32_t t = 0; t < k; ++t) clsnext[members[t]] = t + 1 < k ? members[t + 1] : n;
    }
  }
  poppartition(stk, p);
  stkbuf_popt(stk, kSrc, __LINE__, &scale);
  stkbuf_popt(stk, kSrc, __LINE__, &handled);
  stkbuf_popt(stk, kSrc, __LINE__, &members);
  stkbuf_popt(stk, kSrc, __LINE__, &mark);
  stkbuf_popt(stk, kSrc, __LINE__, &include);
  reduce_printsizes(kSrc, __LINE__, param, ctx, stats, sol, 9);
  prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_DUPVAR, &start);
  prlog_endphase(param, ctx, stats, name, r, &phase);
  return r;
}

int32_t dupvar_checkpartial(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int32_t k, const int32_t *cols,
                            stkbuf *stk) {
  const char *name = "Checking patial duplicate variables";
  double phase = 0, start = 0;
  prlog_beginphase(param, ctx, name, &phase);
  prslv_begintimer(ctx, param, stats, PRSLV_SLOT_DUPVAR, &start);
  const int32_t n = ctx->numvar;
  const spmat *acol = ctx->acol;
  const uint64_t nn = std::max(n, 1);
  int32_t *members = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 4 * nn, 8));
  double *scale = static_cast<double *>(stkbuf_push(stk, kSrc, __LINE__, 8 * nn, 8));
  Partition p = pushpartition(stk, n, ctx->numcon);
  int32_t count = k, r = 0;
  // The partition overwrites cand with class heads, so the caller's list is copied. It must not
  // exceed n entries.
  std::copy_n(cols, k, p.cand);
  if (count > 0) {
    // This always runs the full partition and leaves work->colpaired alone, so a partial check
    // does not affect how the next full pass starts.
    partition(acol, nullptr, &count, p, param->toldup);
    for (int32_t c = 0; c < count && r == 0 && clear(stats); ++c) {
      const int32_t head = p.cand[c];
      if (p.next[head] == n) continue;
      int32_t size = 0;
      for (int32_t j = head; j != n; j = p.next[j]) {
        members[size++] = j;
        // With ascending indices and no mask, the first stored entry lies in the same row for all
        // members. An empty column gets 1.0, which keeps the later divisions defined.
        scale[j] = acol->ptre[j] > acol->ptrb[j] ? acol->val[acol->ptrb[j]] : 1.0;
      }
      r = dupvar_checkclass(param, ctx, sol, stats, work, size, members, scale, stk);
    }
  }
  poppartition(stk, p);
  stkbuf_popt(stk, kSrc, __LINE__, &scale);
  stkbuf_popt(stk, kSrc, __LINE__, &members);
  prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_DUPVAR, &start);
  prlog_endphase(param, ctx, stats, name, r, &phase);
  return r;
}
