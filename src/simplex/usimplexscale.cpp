// Scale factors of the simplex problem, and applying and removing them.
#include "simplex/usimplexscale.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "math/mathext.h"
#include "simplex/simplex.h"
#include "simplex/usimplex.h"

static const char *const kSrc = "src/simplex/usimplexscale";

namespace {

constexpr int32_t kTimerScaling = 27;

struct Scaler {
  int32_t m, n;
  const double *cc, *c;
  const spmat *A, *At;
  const int32_t *bkc, *bkx;
  const double *blc, *buc, *blx, *bux;
  double *r, *s;
  double omega;
  double *rowmax, *rowmin, *colmax, *colmin;
  bool changed = false;
  // Factor updates since the counters were last cleared, and with the
  // lists (null: not kept) the columns and rows they moved.
  int64_t colmoves = 0, rowmoves = 0;
  int32_t *movedcols = nullptr, *movedrows = nullptr;

  double mag(int32_t i, int32_t j, double a) const { return std::fabs(a * r[i] * s[j]); }
  // Largest and smallest nonzero scaled magnitude of column j.
  void colstat(int32_t j, double *mx, double *mn) const {
    const int32_t *sub = A->sub;
    const double *val = A->val;
    const double sj = s[j];
    double hi = 0.0, lo = 0.0;
    for (int64_t t = A->ptrb[j], e = A->ptre[j]; t < e; ++t) {
      const double v = std::fabs(val[t] * r[sub[t]] * sj);
      if (v == 0.0) continue;
      hi = std::max(hi, v);
      lo = lo == 0.0 ? v : std::min(lo, v);
    }
    *mx = hi;
    *mn = lo;
  }
  // Column j's entries added to the row statistics, and with cols its own
  // statistics into colmax/colmin, in one sweep.
  void colintostats(int32_t j, bool cols) {
    const int32_t *sub = A->sub;
    const double *val = A->val;
    const double sj = s[j];
    double mx = 0.0, mn = 0.0;
    for (int64_t t = A->ptrb[j], e = A->ptre[j]; t < e; ++t) {
      const int32_t i = sub[t];
      const double v = std::fabs(val[t] * r[i] * sj);
      if (v == 0.0) continue;
      rowmax[i] = std::max(rowmax[i], v);
      rowmin[i] = rowmin[i] == 0.0 ? v : std::min(rowmin[i], v);
      mx = std::max(mx, v);
      mn = mn == 0.0 ? v : std::min(mn, v);
    }
    if (cols) colmax[j] = mx, colmin[j] = mn;
  }
  void clearrowstats() {
    std::fill(rowmax, rowmax + m, 0.0);
    std::fill(rowmin, rowmin + m, 0.0);
  }
  void stats(bool cols) {
    clearrowstats();
    for (int32_t j = 0; j < n; ++j) colintostats(j, cols);
  }
  // Row i's statistics from its row copy: the entries and values of A's
  // row, in column order, so the same as from the column sweep.
  void rowstats(int32_t i) {
    const int32_t *sub = At->sub;
    const double *val = At->val;
    const double ri = r[i];
    double mx = 0.0, mn = 0.0;
    for (int64_t t = At->ptrb[i], e = At->ptre[i]; t < e; ++t) {
      const double v = std::fabs(val[t] * ri * s[sub[t]]);
      if (v == 0.0) continue;
      mx = std::max(mx, v);
      mn = mn == 0.0 ? v : std::min(mn, v);
    }
    rowmax[i] = mx;
    rowmin[i] = mn;
  }
  double cost(int32_t j) const { return std::fabs(c[j] * s[j] * omega); }
  // Column j's step of the alternating column pass (also the light pass's).
  // Returns whether s[j] moved; if not, *mx and *mn are the column's
  // statistics.
  bool columnstep(int32_t j, double *mx, double *mn) {
    *mx = *mn = 0.0;
    if (A->ptre[j] == A->ptrb[j]) return false;
    colstat(j, mx, mn);
    return columnmove(j, *mx, *mn);
  }
  bool columnstep(int32_t j) {
    double mx, mn;
    return columnstep(j, &mx, &mn);
  }
  bool columnmove(int32_t j, double mx, double mn) {
    if (mx == 0.0 || mn == 0.0 || mx == 1.0) return false;
    double f;
    if (mx < 1.0) {
      f = 1.0 / mx;
      if (cost(j) * f >= 1000.0) return false;
    } else {
      f = std::max(1.0 / mx, 1e-6 / mn);
    }
    s[j] *= f;
    changed = true;
    if (movedcols) movedcols[colmoves] = j;
    ++colmoves;
    return true;
  }
  void columnpass() {
    for (int32_t j = 0; j < n; ++j) columnstep(j);
  }
  // columnpass() then stats(true): a column's step reads only its own
  // entries and factor, so each column is scaled and then counted.
  void columnpassandstats() {
    clearrowstats();
    for (int32_t j = 0; j < n; ++j) {
      columnstep(j);
      colintostats(j, true);
    }
  }
  // Caps a row factor that would squeeze a ranged row's range below 0.01.
  double rangeguard(int32_t i, double f, bool *fired) const {
    if (bkc[i] != SIMPLEX_BK_RA) return f;
    const double d = buc[i] - blc[i];
    if (d / (f * r[i]) < 0.01) {
      f = std::min(f, std::max(d / (r[i] * 0.01), 1.0));
      if (fired) *fired = true;
    }
    return f;
  }
  // The alternating row pass; colmax from the last statistics.
  void rowpass(bool guard, bool *fired) {
    for (int32_t i = 0; i < m; ++i) {
      const double mx = rowmax[i], mn = rowmin[i];
      if (mx == 0.0 || mn == 0.0 || mx == 1.0) continue;
      double f;
      if (mx < 1.0) {
        f = 1.0 / mx;
        if (guard) f = rangeguard(i, f, fired);
      } else {
        f = std::max(1.0 / mx, 1e-6 / mn);
      }
      if (f == 0.0) continue;
      if (f < 1.0) {
        // A row is not shrunk below what its columns' largest entries allow;
        // the stored value is compared with its sign.
        bool skip = false;
        for (int64_t t = At->ptrb[i]; t < At->ptre[i] && !skip; ++t)
          skip = colmax[At->sub[t]] > 100.0 * f * At->val[t];
        if (skip) continue;
      }
      r[i] *= f;
      changed = true;
      if (movedrows) movedrows[rowmoves] = i;
      ++rowmoves;
    }
  }
  // fresh: rowmax and rowmin already hold the statistics of the current
  // factors.
  void finalrows(bool fresh) {
    if (!fresh) stats(false);
    for (int32_t i = 0; i < m; ++i) {
      const double mx = rowmax[i], mn = rowmin[i];
      if (mx == 0.0 || mn == 0.0) continue;
      double f;
      if (mx > 1.0 && mn > 1.0) {
        f = 1.0 / mn;
      } else if (mx < 1.0) {
        f = rangeguard(i, 1.0 / mx, nullptr);
        if (f == 1.0) continue;
      } else {
        continue;
      }
      r[i] *= f;
      changed = true;
      if (movedrows) movedrows[rowmoves] = i;
      ++rowmoves;
    }
  }
  // colmax and colmin hold the statistics of the current factors for every
  // column with fresh, else for the columns where stale is 0 (null: for
  // none). Each column's are read before its own update.
  void finalcols(bool fresh, const int32_t *stale) {
    for (int32_t j = 0; j < n; ++j) {
      double mx, mn;
      if (fresh || (stale && !stale[j])) mx = colmax[j], mn = colmin[j];
      else colstat(j, &mx, &mn);
      if (mx == 0.0 || mn == 0.0) continue;
      if (mx > 1.0 && mn > 1.0) {
        const double f = 1.0 / mn;
        if (cost(j) * f > 1e-4) s[j] *= f, changed = true;
      } else if (mx < 1.0) {
        const double f = 1.0 / mx;
        if (cost(j) * f < 1000.0) s[j] *= f, changed = true;
      }
    }
  }
  void roundall() {
    for (int32_t i = 0; i < m; ++i) r[i] = roundfactor(r[i]);
    for (int32_t j = 0; j < n; ++j) s[j] = roundfactor(s[j]);
    omega = roundfactor(omega);
  }
  // 2^e with e the exponent frexp gives for x clamped to [1e-5, 1e5].
  static double roundfactor(double x) {
    if (x == 1.0) return x;
    const double c = std::min(std::max(x, 1e-5), 1e5);
    // A positive normal c has frexp exponent (biased exponent - 1022), so
    // 2^e is the double with biased exponent one above c's.
    if (c >= 1e-5 && c <= 1e5) {
      const uint64_t biased = std::bit_cast<uint64_t>(c) >> 52;
      return std::bit_cast<double>((biased + 1) << 52);
    }
    int e = 0;
    std::frexp(c, &e);
    return mathext_ipow2(e);
  }
};

// Largest and smallest nonzero magnitude of a set of values.
struct Range {
  double hi = 0.0, lo = 0.0;
  void add(double v) {
    v = std::fabs(v);
    if (v == 0.0) return;
    hi = std::max(hi, v);
    lo = lo == 0.0 ? v : std::min(lo, v);
  }
  double ratio() const { return hi / lo; }
};

// A point unless both smallest values are nonzero and the unscaled ratio
// is below factor times the scaled one.
int32_t point(const Range &raw, const Range &scaled, double factor) {
  if (raw.lo != 0.0 && scaled.lo != 0.0 && raw.ratio() < factor * scaled.ratio()) return 0;
  return 1;
}

int32_t vote(Scaler &sc) {
  Range costraw, costsc, lraw, lsc, uraw, usc, araw, asc;
  for (int32_t i = 0; i < sc.m; ++i) {
    costraw.add(sc.cc[i]);
    costsc.add(sc.cc[i] * sc.omega / sc.r[i]);
    if (simplex_haslower(sc.bkc[i])) lraw.add(sc.blc[i]), lsc.add(sc.r[i] * sc.blc[i]);
    if (simplex_hasupper(sc.bkc[i])) uraw.add(sc.buc[i]), usc.add(sc.r[i] * sc.buc[i]);
  }
  int64_t smallraw = 0, smallsc = 0;
  for (int32_t j = 0; j < sc.n; ++j) {
    costraw.add(sc.c[j]);
    costsc.add(sc.c[j] * sc.s[j] * sc.omega);
    // The column's unscaled and scaled ranges in one sweep.
    double rmx = 0.0, rmn = 0.0, smx = 0.0, smn = 0.0;
    for (int64_t t = sc.A->ptrb[j]; t < sc.A->ptre[j]; ++t) {
      const double a = sc.A->val[t];
      const double v = std::fabs(a);
      if (v != 0.0) {
        rmx = std::max(rmx, v);
        rmn = rmn == 0.0 ? v : std::min(rmn, v);
      }
      const double w = sc.mag(sc.A->sub[t], j, a);
      if (w != 0.0) {
        smx = std::max(smx, w);
        smn = smn == 0.0 ? w : std::min(smn, w);
      }
    }
    if (rmx != 0.0) araw.hi = std::max(araw.hi, rmx), araw.lo = araw.lo == 0.0 ? rmn : std::min(araw.lo, rmn);
    if (smx != 0.0) asc.hi = std::max(asc.hi, smx), asc.lo = asc.lo == 0.0 ? smn : std::min(asc.lo, smn);
    for (int64_t t = sc.A->ptrb[j]; t < sc.A->ptre[j]; ++t) {
      if (100.0 * std::fabs(sc.A->val[t]) < rmx) ++smallraw;
      if (100.0 * sc.mag(sc.A->sub[t], j, sc.A->val[t]) < smx) ++smallsc;
    }
  }
  int32_t score = point(costraw, costsc, 1e-4) + point(araw, asc, 0.5) + point(lraw, lsc, 1e-4) +
                  point(uraw, usc, 1e-4);
  if (!(smallraw != 0 && smallsc != 0 && static_cast<double>(smallraw) < 0.9 * static_cast<double>(smallsc)))
    ++score;
  return score;
}

void fallback(Scaler &sc) {
  std::fill(sc.r, sc.r + sc.m, 1.0);
  std::fill(sc.s, sc.s + sc.n, 1.0);
  sc.changed = false;
  sc.stats(false);
  for (int32_t i = 0; i < sc.m; ++i) {
    const double mx = sc.rowmax[i], mn = sc.rowmin[i];
    if (mx == 0.0 || mn == 0.0) continue;
    if (mx > 1.0 && mn > 1.0) sc.r[i] = 1.0 / mn, sc.changed = true;
    else if (mx < 1.0) sc.r[i] = 1.0 / mx, sc.changed = true;
  }
  for (int32_t j = 0; j < sc.n; ++j) {
    double mx, mn;
    sc.colstat(j, &mx, &mn);
    if (mx > 1.0 && mn > 1.0) sc.s[j] = 1.0 / mn, sc.changed = true;
    else if (mx < 1.0 && mx > 0.0) sc.s[j] = 1.0 / mx, sc.changed = true;
  }
}

bool rangerepair(Scaler &sc) {
  bool any = false;
  for (int32_t i = 0; i < sc.m; ++i) {
    if (sc.bkc[i] != SIMPLEX_BK_RA) continue;
    const double d = sc.buc[i] / sc.r[i] - sc.blc[i] / sc.r[i];
    if (d > 1e-10 && d < 0.001) sc.r[i] /= 1000.0, any = true;
  }
  for (int32_t j = 0; j < sc.n; ++j) {
    if (sc.bkx[j] != SIMPLEX_BK_RA) continue;
    const double d = sc.bux[j] / sc.s[j] - sc.blx[j] / sc.s[j];
    if (d > 1e-10 && d < 0.001) sc.s[j] /= 1000.0, any = true;
  }
  return any;
}

}  // namespace

void usimplex_scalefactors(sysenv *sys, const simplex_param *param, int32_t m, int32_t n,
                           const double *cc, const double *c, const spmat *A, const spmat *At,
                           const int32_t *bkc, const double *blc, const double *buc,
                           const int32_t *bkx, const double *blx, const double *bux,
                           int32_t *scaled, double *omega, double *r, double *s, int64_t isupply,
                           int32_t *, int64_t dsupply, double *dwork) {
  sysenv_assert(sys, kSrc, __LINE__, param->optimizer < 4);
  sysenv_assert(sys, kSrc, __LINE__, dsupply >= 3 * static_cast<int64_t>(m) + 2 * static_cast<int64_t>(n));
  sysenv_assert(sys, kSrc, __LINE__, isupply >= m);
  *scaled = 0;
  if (param->scaling == 1) return;
  std::fill(r, r + m, 1.0);
  std::fill(s, s + n, 1.0);
  Scaler sc{m, n, cc, c, A, At, bkc, bkx, blc, buc, blx, bux, r, s, 1.0,
            dwork, dwork + m, dwork + 2 * m, dwork + 2 * m + n};
  const bool round = param->scalingmethod == 0;
  if (param->hotstart) {
    sc.stats(true);
    sc.rowpass(false, nullptr);
    sc.columnpass();
    if (sc.changed) {
      *scaled = 1;
      if (round) sc.roundall();
    }
    *omega = sc.omega;
    return;
  }
  // A scaled value |a r_i s_j| changes only with r_i or s_j. After the first
  // pass, a pass steps only the columns whose factor or one of whose rows'
  // factors moved in the pass before (any other decides as it did then),
  // and renews the statistics of only the columns it steps and the rows
  // whose values changed. A pass that moves no factor would be repeated
  // exactly by the next one, so the passes stop there. The lists need
  // memory; without it every pass covers everything, with the same result.
  const int64_t M = m, N = n;
  int32_t *lists = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(4 * M + 3 * N + 1));
  int32_t *cols[2] = {}, *rows[2] = {}, *rowlist = nullptr, *rowmark = nullptr, *colmark = nullptr;
  if (lists) {
    cols[0] = lists, cols[1] = lists + N, rows[0] = lists + 2 * N, rows[1] = rows[0] + M;
    rowlist = rows[1] + M, rowmark = rowlist + M, colmark = rowmark + M;
    std::fill(rowmark, rowmark + m, 0);
    std::fill(colmark, colmark + n, 0);
  }
  int32_t limit = 3, cur = 0;
  bool rowsfresh = false, colsfresh = false;
  for (int32_t pass = 0; pass < limit; ++pass) {
    const int64_t prevcols = sc.colmoves, prevrows = sc.rowmoves;
    cur = pass & 1;
    sc.colmoves = sc.rowmoves = 0;
    if (lists) sc.movedcols = cols[cur], sc.movedrows = rows[cur];
    if (!lists || pass == 0) {
      sc.columnpassandstats();
    } else {
      const int32_t *pc = cols[cur ^ 1], *pr = rows[cur ^ 1];
      for (int64_t k = 0; k < prevcols; ++k) colmark[pc[k]] = 1;
      int64_t nlist = 0;
      for (int64_t k = 0; k < prevrows; ++k) {
        const int32_t i = pr[k];
        rowmark[i] = 1;
        rowlist[nlist++] = i;
        for (int64_t t = At->ptrb[i]; t < At->ptre[i]; ++t) colmark[At->sub[t]] = 1;
      }
      for (int32_t j = 0; j < n; ++j) {
        if (!colmark[j]) continue;
        colmark[j] = 0;
        // An unmoved column's statistics are the step's own.
        if (sc.columnstep(j, &sc.colmax[j], &sc.colmin[j])) {
          for (int64_t t = A->ptrb[j]; t < A->ptre[j]; ++t) {
            const int32_t i = A->sub[t];
            if (!rowmark[i]) rowmark[i] = 1, rowlist[nlist++] = i;
          }
          sc.colstat(j, &sc.colmax[j], &sc.colmin[j]);
        }
      }
      for (int64_t k = 0; k < nlist; ++k) {
        rowmark[rowlist[k]] = 0;
        sc.rowstats(rowlist[k]);
      }
    }
    bool fired = false;
    sc.rowpass(true, &fired);
    if (fired) limit = pass + 1;
    rowsfresh = colsfresh = sc.rowmoves == 0;
    if (sc.colmoves == 0 && sc.rowmoves == 0) break;
  }
  if (lists) {
    // The rows the last row pass moved, and the final row step's, leave
    // their columns' statistics stale.
    const int32_t *last = rows[cur];
    const int64_t nlast = sc.rowmoves;
    for (int64_t k = 0; k < nlast; ++k) sc.rowstats(last[k]);
    sc.movedrows = rows[cur ^ 1];
    sc.rowmoves = 0;
    sc.finalrows(true);
    auto stalecols = [&](const int32_t *l, int64_t cnt) {
      for (int64_t k = 0; k < cnt; ++k)
        for (int64_t t = At->ptrb[l[k]]; t < At->ptre[l[k]]; ++t) colmark[At->sub[t]] = 1;
    };
    stalecols(last, nlast);
    stalecols(sc.movedrows, sc.rowmoves);
    sc.finalcols(false, colmark);
    sc.movedcols = sc.movedrows = nullptr;
    sysenv_free(sys, kSrc, __LINE__, lists);
  } else {
    sc.rowmoves = 0;
    sc.finalrows(rowsfresh);
    sc.finalcols(colsfresh && sc.rowmoves == 0, nullptr);
  }
  if (sc.changed) {
    *scaled = 1;
    if (round) sc.roundall();
    const int32_t score = vote(sc);
    *scaled = score >= 4;
    if (score <= 3) {
      fallback(sc);
      if (sc.changed) {
        *scaled = 1;
        if (round) sc.roundall();
      }
      *omega = sc.omega;
      return;
    }
  }
  if (rangerepair(sc)) {
    *scaled = 1;
    if (round) sc.roundall();
  }
  *omega = sc.omega;
}

namespace {

// The whole transformation, forward or back; every element operation is a
// single multiplication or division so that powers of two round-trip.
template <bool back>
void transform(int32_t m, int32_t n, double omega, double *cfix, double *cc, double *c, spmat *A,
               spmat *At, const int32_t *bkc, double *blc, double *buc, const int32_t *bkx,
               double *blx, double *bux, double *xc, double *xx, double *y, double *slc,
               double *suc, double *slx, double *sux, bool withsol, const double *r,
               const double *s) {
  const bool values = A && A->sub && A->val;
  if (values) {
    const int32_t *sub = A->sub;
    double *val = A->val;
    for (int32_t j = 0; j < n; ++j) {
      const double sj = s[j];
      for (int64_t t = A->ptrb[j], e = A->ptre[j]; t < e; ++t) {
        const double ri = r[sub[t]];
        val[t] = back ? val[t] / (sj * ri) : val[t] * sj * ri;
      }
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    const double sj = s[j];
    c[j] = back ? c[j] / (sj * omega) : c[j] * sj * omega;
    if (simplex_haslower(bkx[j])) blx[j] = back ? blx[j] * sj : blx[j] / sj;
    if (simplex_hasupper(bkx[j])) bux[j] = back ? bux[j] * sj : bux[j] / sj;
    if (withsol) {
      xx[j] = back ? xx[j] * sj : xx[j] / sj;
      slx[j] = back ? slx[j] / (sj * omega) : slx[j] * sj * omega;
      sux[j] = back ? sux[j] / (sj * omega) : sux[j] * sj * omega;
    }
  }
  if (At && At->sub && At->val) {
    const int32_t *sub = At->sub;
    double *val = At->val;
    for (int32_t i = 0; i < m; ++i) {
      const double ri = r[i];
      for (int64_t t = At->ptrb[i], e = At->ptre[i]; t < e; ++t) {
        const double sj = s[sub[t]];
        val[t] = back ? val[t] / (sj * ri) : val[t] * sj * ri;
      }
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    const double ri = r[i];
    cc[i] = back ? cc[i] * ri / omega : cc[i] * omega / ri;
    if (simplex_haslower(bkc[i])) blc[i] = back ? blc[i] / ri : blc[i] * ri;
    if (simplex_hasupper(bkc[i])) buc[i] = back ? buc[i] / ri : buc[i] * ri;
    if (withsol) {
      xc[i] = back ? xc[i] / ri : xc[i] * ri;
      y[i] = back ? y[i] * ri / omega : y[i] * omega / ri;
      slc[i] = back ? slc[i] * ri / omega : slc[i] * omega / ri;
      suc[i] = back ? suc[i] * ri / omega : suc[i] * omega / ri;
    }
  }
  *cfix = back ? *cfix / omega : *cfix * omega;
}

}  // namespace

void usimplex_scale(sysenv *sys, const simplex_param *param, simplex_info *info, int32_t m,
                    int32_t n, double omega, double *cfix, double *cc, double *c, spmat *A,
                    spmat *At, const int32_t *bkc, double *blc, double *buc, const int32_t *bkx,
                    double *blx, double *bux, double *xc, double *xx, double *y, double *slc,
                    double *suc, double *slx, double *sux, int32_t scaled, int32_t withsol,
                    const double *r, const double *s) {
  if (!scaled) return;
  double start = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &start);
  transform<false>(m, n, omega, cfix, cc, c, A, At, bkc, blc, buc, bkx, blx, bux, xc, xx, y, slc,
                   suc, slx, sux, withsol != 0, r, s);
  usimplex_timerstart(sys, param, info, 0, kTimerScaling, &start);
}

void usimplex_unscale(sysenv *sys, const simplex_param *param, simplex_info *info, int32_t m,
                      int32_t n, double omega, double *cfix, double *cc, double *c, spmat *A,
                      spmat *At, const int32_t *bkc, double *blc, double *buc, const int32_t *bkx,
                      double *blx, double *bux, double *xc, double *xx, double *y, double *slc,
                      double *suc, double *slx, double *sux, int32_t scaled, const double *r,
                      const double *s) {
  if (!scaled) return;
  double start = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &start);
  if (param->loglevel) sysenv_printf(sys, "Unscaling\n");
  transform<true>(m, n, omega, cfix, cc, c, A, At, bkc, blc, buc, bkx, blx, bux, xc, xx, y, slc,
                  suc, slx, sux, true, r, s);
  usimplex_timerstart(sys, param, info, 0, kTimerScaling, &start);
}
