// The leaving-row choice of the dual simplex loop.
#include "simplex/dsimplexprice.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "cpub/sysenv.h"
#include "simplex/dsimplexrow.h"
#include "simplex/simplex.h"
#include "simplex/usimplexvec.h"

// Chooses the basis position that leaves in each dual iteration and keeps the pricer's state
// between iterations. dsimplex_priceinit runs first: it sets the code and sizes in the pricer and
// yields the fill and exact values that dsimplex_initweights takes. dsimplex_price then scans the
// short list or the candidate set, falls back to dsimplex_pricerebuild when the set yields
// nothing, and re-measures its choice before giving a direction. dsimplex_priceswitch may lower
// the code from 4 to 3 between iterations. Random draws advance info->randstate, so their number
// and order decide which positions later calls pick.
static const char *const kSrc = "src/simplex/dsimplexprice";

namespace {

// Weights are indexed by variable, not by basis position: j below m is a logical, and j - m
// indexes the structurals. Callers with a position i must pass basis[i].
double &weight(double *wc, double *wx, int32_t m, int32_t j) { return j < m ? wc[j] : wx[j - m]; }
double weight(const double *wc, const double *wx, int32_t m, int32_t j) {
  return j < m ? wc[j] : wx[j - m];
}

// Infeasibility of position i in the measure of the phase, 0 when feasible.
double infeas(int32_t m, int32_t solsta, double tol, const dsimplex_bounds *bnd,
              const int32_t *basis, const double *xb, int32_t i) {
  const int32_t j = basis[i];
  if (j < m) return dsimplex_infeas(bnd->bkc[j], bnd->blc[j], bnd->buc[j], xb[i], tol, solsta == 0);
  return dsimplex_infeas(bnd->bkx[j - m], bnd->blx[j - m], bnd->bux[j - m], xb[i], tol,
                         solsta == 0);
}

// +1 when position i lies below its lower side.
int32_t direction(int32_t m, int32_t solsta, double tol, const dsimplex_bounds *bnd,
                  const int32_t *basis, const double *xb, int32_t i) {
  // Only valid for a position already known to be infeasible: whatever is not below its lower side
  // gets -1, feasible values included. With solsta 0 the lower side is 0, so xb = -3 on a variable
  // with a lower bound gives 0 + 3 > tol and +1.
  const int32_t j = basis[i];
  const int32_t bk = j < m ? bnd->bkc[j] : bnd->bkx[j - m];
  const double l = solsta == 0 ? 0.0 : (j < m ? bnd->blc[j] : bnd->blx[j - m]);
  return simplex_haslower(bk) && l - xb[i] > tol ? 1 : -1;
}

// The candidate value of an infeasibility e by the pricing code.
double scaled(int32_t pricecode, double e, double w) {
  // Code 2 ranks by the plain infeasibility. A weight that is not positive is ignored, which keeps
  // the root and the division defined. Example: e = 6 with w = 4 gives 3, so it loses to e = 5
  // with w = 1.
  if (pricecode == 2 || w <= 0.0) return e;
  return e / std::sqrt(w);
}

int32_t partial(dsimplex_pricer *pr, int32_t solsta, double tol, const dsimplex_bounds *bnd,
                const int32_t *basis, const double *xb) {
  const int32_t m = pr->m;
  usimplex_candlist *top = pr->top;
  // The members kept from the last iteration, re-measured.
  for (int32_t p = 0; p < top->count; ++p) {
    const int32_t i = top->list[p];
    const double e = infeas(m, solsta, tol, bnd, basis, xb, i);
    // The basic values have changed since these scores were stored. Feasible members get -1.0,
    // below the -0.5 handed to the prune on the next step.
    top->score[i] = e > 0.0 ? e : -1.0;
  }
  usimplex_candsortprune(top, -0.5);
  // Trims the tail down to listlen. The mark must be cleared with the entry, since the scan below
  // passes over marked positions and could not take this one up again.
  while (top->count > pr->listlen) {
    const int32_t i = top->list[--top->count];
    top->mark[i] = 0;
    top->score[i] = 0.0;
  }
  const int32_t s = pr->start;
  int32_t t = 0;
  // Cyclic scan from where the last one ended. For m = 9000 the sizes are 3000, 180 and 10: it
  // stops past t = 180 once the list holds 10, or past t = 3000 once it holds 5. If neither
  // happens, all m positions are looked at.
  for (; t < m; ++t) {
    const int32_t i = (s + t) % m;
    if (!top->mark[i]) {
      const double e = infeas(m, solsta, tol, bnd, basis, xb, i);
      if (e > 0.0) usimplex_candinsert(top, i, pr->listlen, e, tol);
    }
    if ((t > pr->earlystop && top->count == pr->listlen) ||
        (t > pr->scanlimit && top->count >= pr->listlen / 2))
      break;
  }
  // After an early stop t still names the last position examined, so the next scan begins there.
  // After a full round t is m and the start is unchanged.
  pr->start = m > 0 ? (s + std::min(t, m)) % m : 0;
  int32_t r = -1;
  double v = 0.0;
  if (!usimplex_candpopbest(top, &r, &v)) return -1;
  return r;
}

// The randomized scan over the stored candidate values; -2 when it found
// nothing (the set is to be rebuilt).
int32_t listprice(simplex_info *info, dsimplex_pricer *pr, double q) {
  const int32_t m = pr->m, k = info->curkind;
  dsimplex_candset *cs = pr->cs;
  const int32_t c = cs->count;
  // An empty set draws no random numbers and goes straight to the rebuild.
  if (c > 0) {
    info->quecount[k]++;
    info->quelen[k] += c;
    int32_t L;
    // L limits how many nonzero candidates are priced, and it grows with q. Example: q = 1, m =
    // 1000, c = 300 gives min(max(5, 2000), 100) = 100.
    if (q < 1.5) L = std::min(std::max(c / 60, 2000), static_cast<int32_t>(0.1 * m));
    else if (q < 2.0) L = std::min(std::max(c / 10, 3000), static_cast<int32_t>(0.2 * m));
    else if (q < 3.0) L = std::min(std::max(c / 6, 4000), static_cast<int32_t>(0.4 * m));
    else if (q < 5.0) L = std::min(std::max(c / 3, 5000), static_cast<int32_t>(0.5 * m));
    else L = c;
    L = std::min(L, c);
    if (L < 11) L = 10;
    // A large share of positions is walked through the mark array in index order, a small one
    // through the list. With m = 1000, L = 100 and c = 300, neither 100 > 300 nor 300 > 400 holds,
    // so the list is used.
    const bool byposition = L > 0.3 * m || c > 0.4 * m;
    const double r1 = usimplex_rand(&info->randstate);
    const int32_t span = byposition ? m : c;
    // The min keeps s inside the span should the product reach span itself.
    const int32_t s = std::min(static_cast<int32_t>(r1 * span), span - 1);
    const bool forward = usimplex_rand(&info->randstate) <= 0.5;
    const int32_t iter = info->kindcount[k].iter;
    const double iterd = iter, oldage = 25.0 * m;
    int32_t best = -1, second = -1, fresh = -1, priced = 0, visited = 0, zeros = 0;
    double bestp = 0.0, secondp = 0.0, freshp = 0.0;
    // The walk from s (forward) or from s - 1 (backward), cyclic, as two
    // straight runs; the generator's state and the walk's form are held
    // locally through it (the state in the fast form where it lies in its
    // range).
    const int32_t p0 = forward ? s : (s == 0 ? span - 1 : s - 1);
    // The two flags are types, so each of the four walks is compiled without testing them per
    // entry. rnd is passed by value but captures its state by reference, so the draws reach u or
    // rs.
    auto scan = [&](auto rnd, auto bypos, auto fwd) {
      constexpr bool kByPos = decltype(bypos)::value, kForward = decltype(fwd)::value;
      const int32_t *list = cs->list, *mark = cs->mark, *lastpiv = pr->lastpiv;
      const double *val = cs->val;
      auto visit = [&](int32_t p) {
        const int32_t i = kByPos ? p : list[p];
        if (kByPos && !mark[i]) return;
        ++visited;
        const double v = val[i];
        // Noise of up to about 5 percent varies the choice between near-equal candidates.
        // Positions whose last pivot lies more than 25 m iterations back are lifted to at least
        // 1000 times their value, or 100 times the best so far. One that pivoted in the current
        // iteration is scaled by 1e-15: it stays eligible, but practically only when nothing else
        // is left.
        double price = v * (1.0 + 0.05 * rnd());
        if (price != 0.0) {
          const double age = iterd - lastpiv[i];
          if (age > oldage)
            price = std::max(1000.0 * v, 100.0 * bestp) * (1.0 + 0.05 * rnd());
          else if (age < 1.0)
            price = price * (1.0 + 0.001 * rnd()) * 1e-15;
        }
        // Zero values do not count towards L, so a set full of stale members is walked further, at
        // most once round.
        if (price == 0.0) {
          ++zeros;
          return;
        }
        ++priced;
        // The displaced best becomes second if it beats the one held, so the two stay the top pair
        // of the walk.
        if (price > bestp || best < 0) {
          if (best >= 0 && (second < 0 || bestp > secondp)) second = best, secondp = bestp;
          best = i, bestp = price;
        } else if (second < 0 || price > secondp) {
          second = i, secondp = price;
        }
        if (lastpiv[i] == 0 && (fresh < 0 || price > freshp)) fresh = i, freshp = price;
      };
      if constexpr (kForward) {
        for (int32_t p = p0; p < span && priced < L; ++p) visit(p);
        for (int32_t p = 0; p < p0 && priced < L; ++p) visit(p);
      } else {
        for (int32_t p = p0; p >= 0 && priced < L; --p) visit(p);
        for (int32_t p = span - 1; p > p0 && priced < L; --p) visit(p);
      }
    };
    auto form = [&](auto rnd) {
      if (byposition) {
        if (forward) scan(rnd, std::true_type{}, std::true_type{});
        else scan(rnd, std::true_type{}, std::false_type{});
      } else {
        if (forward) scan(rnd, std::false_type{}, std::true_type{});
        else scan(rnd, std::false_type{}, std::false_type{});
      }
    };
    int32_t rs = info->randstate;
    if (usimplex_randfastok(rs)) {
      uint32_t u = static_cast<uint32_t>(rs);
      form([&u] { return usimplex_randfast(&u); });
      rs = static_cast<int32_t>(u);
    } else {
      form([&rs] { return usimplex_rand(&rs); });
    }
    // The local state goes back before the draws below, which use info->randstate directly;
    // otherwise they would repeat numbers already used.
    info->randstate = rs;
    // Members that no longer price anything leave the set.
    if (zeros > 0 && (!byposition || 2 * (visited - zeros) < visited)) {
      // Compacts the whole list in place, keeping its order, and unmarks what leaves. After a walk
      // by position this is done only when more than half of the visited members were zero, as the
      // walk itself does not need a short list.
      int32_t kept = 0;
      for (int32_t p = 0; p < cs->count; ++p) {
        const int32_t i = cs->list[p];
        if (cs->val[i] == 0.0) cs->mark[i] = 0;
        else cs->list[kept++] = i;
      }
      cs->count = kept;
    }
    // With at most 100 candidates priced the best is taken outright. Beyond that the second best
    // is taken with a chance of about 0.3, unless the fresh draw before it has returned.
    if (best >= 0) {
      if (priced <= 100) return best;
      if (fresh >= 0 && usimplex_rand(&info->randstate) < 0.1) return fresh;
      int32_t pick = best;
      if (second >= 0 && usimplex_rand(&info->randstate) < 0.3) pick = second;
      if (fresh < 0 && (iter + 1) % std::max(m, 3 * c) == 0)
        std::fill(pr->lastpiv, pr->lastpiv + m, -1);
      return pick;
    }
  }
  return -2;  // nothing found: rebuild
}

}  // namespace

void dsimplex_priceinit(const simplex_param *param, const simplex_info *info, int32_t m,
                        const int32_t *selmode, dsimplex_pricer *pr, double *fill,
                        int32_t *exact) {
  const int32_t k = info->curkind;
  const int32_t sel = param->selection[k];
  *exact = 0;
  // A cold start asks for exact weights. A hot start keeps code 4 only if the carried state is
  // already exact, and then leaves *exact at 0; otherwise it takes the approximate code 3.
  if (sel == 0 || sel == 5) {
    if (param->hotstart == 0) {
      pr->pricecode = 4;
      *exact = 1;
    } else if (selmode && *selmode == 4) {
      pr->pricecode = 4;
    } else {
      pr->pricecode = 3;
    }
  } else if (sel >= 1 && sel <= 3) {
    pr->pricecode = sel;
  } else {
    pr->pricecode = 4;
    *exact = 1;
  }
  *fill = pr->pricecode >= 3 ? 2.0 : 1.0;
  pr->m = m;
  if (m < 10000) pr->scanlimit = m / 3, pr->earlystop = m / 50, pr->listlen = 10;
  else if (m < 30000) pr->scanlimit = m / 4, pr->earlystop = m / 75, pr->listlen = 15;
  else if (m < 50000) pr->scanlimit = m / 5, pr->earlystop = m / 100, pr->listlen = 20;
  else pr->scanlimit = m / 6, pr->earlystop = m / 200, pr->listlen = 25;
  pr->start = 0;
  // Five percent of m, held between 5000 and 50000: m = 200000 gives 10000 pivots, m = 1000 gives
  // 5000.
  pr->window = static_cast<int32_t>(std::min(50000.0, std::max(5000.0, 0.05 * m)));
  pr->winpivots = 0;
  std::fill(pr->lastpiv, pr->lastpiv + m, -1);
}

void dsimplex_initweights(sysenv *sys, const simplex_param *param, simplex_info *info,
                          int32_t m, int32_t n, const int32_t *basis, const int32_t *skc,
                          const int32_t *skx, lu *o, double fill, int32_t exact,
                          int32_t pricecode, int32_t *selmode, double *wc, double *wx,
                          dsimplex_vec *rhs, dsimplex_vec *rho, dsimplex_luwork *w) {
  // State 2 means the stored weights are of no use to a later run, so they are refilled; without
  // selmode nothing carries over either.
  const bool carry = selmode && *selmode != 2;
  const bool wasexact = selmode && *selmode == 4;
  if (carry) {
    // Basic weights move with their variables from the previous run.
    for (int32_t i = 0; i < m; ++i)
      if (skc[i] != SIMPLEX_SK_BS) wc[i] = 2.0;
    for (int32_t j = 0; j < n; ++j)
      if (skx[j] != SIMPLEX_SK_BS) wx[j] = 2.0;
  } else {
    std::fill(wc, wc + m, fill);
    std::fill(wx, wx + n, fill);
  }
  // With only logicals in the basis every row of the inverse is a unit vector up to sign, so its
  // weight is 1 + 1 = 2. That is already the fill value for code 4, and the m solves below can be
  // skipped.
  bool structural = false;
  for (int32_t i = 0; i < m && !structural; ++i) structural = basis[i] >= m;
  const bool compute = exact && param->hotstart == 0 && !wasexact;
  if (compute && structural) {
    // One solve with the transposed basis per position, each starting from the unit vector e_i.
    // Both work vectors must be empty again at the end of every round, or entries of one row would
    // leak into the next.
    for (int32_t i = 0; i < m; ++i) {
      rhs->idx[0] = i;
      rhs->mark[i] = 1;
      rhs->val[i] = 1.0;
      rhs->nnz = 1;
      if (dsimplex_btranrow(sys, param, info, param->timinglevel, o, rhs, rho, w) != 0)
        sysenv_fatal(sys, kSrc, __LINE__, "LU");
      usimplex_clearworkvec(rhs->idx, rhs->mark, rhs->val, &rhs->nnz, m);
      double s = 1.0;
      // At nnz of m or more the values are summed directly instead of through the index list.
      if (rho->nnz >= m) {
        for (int32_t t = 0; t < m; ++t) s += rho->val[t] * rho->val[t];
      } else {
        for (int32_t t = 0; t < rho->nnz; ++t) s += rho->val[rho->idx[t]] * rho->val[rho->idx[t]];
      }
      usimplex_clearworkvec(rho->idx, rho->mark, rho->val, &rho->nnz, m);
      if (s < 1.0) s = 1.0 + 1e-8 * usimplex_rand(&info->randstate);
      else if (s > 1e20) s = 1.0 - 1e-8 * usimplex_rand(&info->randstate);
      weight(wc, wx, m, basis[i]) = s;
    }
  }
  if (selmode) *selmode = compute || wasexact ? 4 : (pricecode == 3 ? 3 : 2);
}

int32_t dsimplex_pricerebuild(sysenv *sys, dsimplex_pricer *pr, int32_t solsta, double tol,
                              const dsimplex_bounds *bnd, const int32_t *basis, const double *xb,
                              const double *wc, const double *wx) {
  if (pr->pricecode < 2 || pr->pricecode > 4) sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
  const int32_t m = pr->m;
  dsimplex_candset *cs = pr->cs;
  // Old marks are cleared through the list, so this must come before count is reset. A mark left
  // behind would make the walk by position visit a position that is no longer a member.
  for (int32_t p = 0; p < cs->count; ++p) cs->mark[cs->list[p]] = 0;
  cs->count = 0;
  int32_t r = -1;
  double best = 0.0;
  for (int32_t i = 0; i < m; ++i) {
    const double e = infeas(m, solsta, tol, bnd, basis, xb, i);
    if (e > 0.0) {
      const double v = scaled(pr->pricecode, e, weight(wc, wx, m, basis[i]));
      dsimplex_candput(cs, i, v);
      // The strict comparison keeps the first of equal values. Unlike the list scan, the rebuild
      // draws no random numbers.
      if (v > best) best = v, r = i;
    } else {
      cs->val[i] = 0.0;
    }
  }
  return r;
}

int32_t dsimplex_price(sysenv *sys, simplex_info *info, dsimplex_pricer *pr, int32_t solsta,
                       double tol, const dsimplex_bounds *bnd, const int32_t *basis,
                       const double *xb, const double *wc, const double *wx, double q,
                       int32_t *dir) {
  const int32_t m = pr->m;
  // Guards the scans, which reduce positions modulo m.
  if (m <= 0) return -1;
  int32_t r;
  if (pr->pricecode == 1) {
    r = partial(pr, solsta, tol, bnd, basis, xb);
  } else if (pr->pricecode >= 2 && pr->pricecode <= 4) {
    sysenv_assert(sys, kSrc, __LINE__, pr->cs->count <= m);
    r = listprice(info, pr, q);
    if (r == -2) r = dsimplex_pricerebuild(sys, pr, solsta, tol, bnd, basis, xb, wc, wx);
  } else {
    sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
  }
  if (r < 0) return -1;
  // List pricing chooses by stored values, so the choice is checked against the current xb. A
  // stored value that stayed positive after its position became feasible ends the run here, so
  // values must be kept in step with xb between calls.
  if (infeas(m, solsta, tol, bnd, basis, xb, r) <= 0.0)
    sysenv_fatal(sys, kSrc, __LINE__,
                 solsta == 0 ? "Error in dsimplex select" : "Error in dsimplex_select");
  *dir = direction(m, solsta, tol, bnd, basis, xb, r);
  return r;
}

int32_t dsimplex_priceswitch(const simplex_param *param, simplex_info *info, dsimplex_pricer *pr,
                             const int32_t *basis, double *wc, double *wx) {
  const int32_t k = info->curkind, m = pr->m;
  // Pivots are counted only under selection 0 with code 4. After a switch the code is 3, so later
  // calls return here until the pricer is initialised again.
  if (param->selection[k] != 0 || pr->pricecode != 4) return 0;
  if (++pr->winpivots < pr->window) return 0;
  const double it = pr->winpivots, T = static_cast<double>(info->senz);
  // D is senz per pivot as a percentage of m; P and Q relate the counts beyond one per pivot to
  // senz. Example: m = 1000, 5000 pivots, senz = 2000000 and seupd = 65000 give D = 40 and P of
  // about 3. D is not above t1 = 40, but it is above t2 = 20 with P < 5, so the weights switch.
  const double D = m > 0 ? T / it / m * 100.0 : 0.0;
  const double P = std::max(0.0, info->seupd - it) / (T + 1.0) * 100.0;
  const double Q = std::max(0.0, info->secand - it) / (T + 1.0) * 100.0;
  double t1, t2;
  if (m <= 9999) t1 = 40, t2 = 20;
  else if (m <= 49999) t1 = 30, t2 = 20;
  else if (m <= 199999) t1 = 20, t2 = 10;
  else t1 = 15, t2 = 8;
  const bool dense = (D > t1 && (P < 30.0 || Q < 1.0)) || (D > t2 && P < 5.0);
  // The counters restart whether or not a switch follows, so each window is judged on its own
  // pivots.
  pr->winpivots = 0;
  info->senz = 0;
  info->seupd = info->secand = 0;
  if (!dense) return 0;
  pr->pricecode = 3;
  // Only the weights of basic variables are reset to the reference value 2.0; nonbasic ones keep
  // what they hold.
  for (int32_t i = 0; i < m; ++i) weight(wc, wx, m, basis[i]) = 2.0;
  return 1;
}
