// Small dense linear problems in the presolve form
//   minimize cx'x + cc'(Ax) + cfix
//   subject to blc <= Ax <= buc, blx <= x <= bux (as the bound keys say),
// their solutions, and three independent referees: a KKT checker, a checker
// of infeasibility and unboundedness certificates, and a brute-force solver
// that enumerates every basis (at most 6 variables and a handful of rows).
//
// Sign conventions of a solution (xc = Ax):
//   A'y + slx - sux = cx,   slc - suc = y + cc,
// bound duals nonnegative and zero on a side without a bound; the dual
// objective is blc'slc - buc'suc + blx'slx - bux'sux + cfix.
#ifndef KOVRA_TESTS_SUPPORT_PRESOLVE_LP_H
#define KOVRA_TESTS_SUPPORT_PRESOLVE_LP_H

#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace prtest {

constexpr double kInf = 1.7976931348623157e308;

inline bool haslo(int32_t bk) { return bk == KVR_BK_LO || bk == KVR_BK_FX || bk == KVR_BK_RA; }
inline bool hasup(int32_t bk) { return bk == KVR_BK_UP || bk == KVR_BK_FX || bk == KVR_BK_RA; }

// The key that a pair of bounds describes (±kInf for none).
inline int32_t keyof(double lo, double up) {
  const bool l = lo > -kInf, u = up < kInf;
  if (l && u) return lo == up ? KVR_BK_FX : KVR_BK_RA;
  return l ? KVR_BK_LO : u ? KVR_BK_UP : KVR_BK_FR;
}

struct Lp {
  int m = 0, n = 0;
  std::vector<double> a;  // row-major, m × n
  std::vector<double> cc, cx;
  double cfix = 0;
  std::vector<int32_t> bkc, bkx;
  std::vector<double> blc, buc, blx, bux;

  Lp() = default;
  // All rows and variables free, A zero, costs zero.
  Lp(int rows, int cols)
      : m(rows), n(cols), a(size_t(rows) * cols, 0.0), cc(rows, 0.0), cx(cols, 0.0),
        bkc(rows, KVR_BK_FR), bkx(cols, KVR_BK_FR), blc(rows, -kInf), buc(rows, kInf),
        blx(cols, -kInf), bux(cols, kInf) {}

  double &at(int i, int j) { return a[size_t(i) * n + j]; }
  double at(int i, int j) const { return a[size_t(i) * n + j]; }
  // Bounds by value (±kInf for none); the key follows from them.
  void row(int i, double lo, double up) { blc[i] = lo, buc[i] = up, bkc[i] = keyof(lo, up); }
  void col(int j, double lo, double up) { blx[j] = lo, bux[j] = up, bkx[j] = keyof(lo, up); }

  std::vector<double> activity(const std::vector<double> &x) const {
    std::vector<double> xc(m, 0.0);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) xc[i] += at(i, j) * x[j];
    return xc;
  }
  double primalobj(const std::vector<double> &x) const {
    const std::vector<double> xc = activity(x);
    double v = cfix;
    for (int j = 0; j < n; ++j) v += cx[j] * x[j];
    for (int i = 0; i < m; ++i) v += cc[i] * xc[i];
    return v;
  }
};

struct LpSol {
  std::vector<int32_t> skc, skx;
  std::vector<double> xc, xx, y, slc, suc, slx, sux;
  LpSol() = default;
  LpSol(int m, int n)
      : skc(m, KVR_SK_UNK), skx(n, KVR_SK_UNK), xc(m, 0.0), xx(n, 0.0), y(m, 0.0),
        slc(m, 0.0), suc(m, 0.0), slx(n, 0.0), sux(n, 0.0) {}
};

inline double dualobj(const Lp &lp, const LpSol &s) {
  double v = lp.cfix;
  for (int i = 0; i < lp.m; ++i) {
    if (haslo(lp.bkc[i])) v += lp.blc[i] * s.slc[i];
    if (hasup(lp.bkc[i])) v -= lp.buc[i] * s.suc[i];
  }
  for (int j = 0; j < lp.n; ++j) {
    if (haslo(lp.bkx[j])) v += lp.blx[j] * s.slx[j];
    if (hasup(lp.bkx[j])) v -= lp.bux[j] * s.sux[j];
  }
  return v;
}

namespace lpdetail {

inline std::string item(const char *what, int k) { return std::string(what) + "[" + std::to_string(k) + "]"; }

// Bound duals: nonnegative, zero where the key has no such bound.
inline void dualsigns(std::vector<std::string> &f, const char *name, const std::vector<int32_t> &bk,
                      const std::vector<double> &sl, const std::vector<double> &su, double tol) {
  for (size_t k = 0; k < bk.size(); ++k) {
    if (sl[k] < -tol || (!haslo(bk[k]) && std::fabs(sl[k]) > tol))
      f.push_back(item(name, int(k)) + ": bad lower bound dual " + std::to_string(sl[k]));
    if (su[k] < -tol || (!hasup(bk[k]) && std::fabs(su[k]) > tol))
      f.push_back(item(name, int(k)) + ": bad upper bound dual " + std::to_string(su[k]));
  }
}

inline void stationarity(std::vector<std::string> &f, const Lp &lp, const LpSol &s,
                         const std::vector<double> &cx, const std::vector<double> &cc, double tol) {
  for (int j = 0; j < lp.n; ++j) {
    double r = s.slx[j] - s.sux[j] - cx[j];
    for (int i = 0; i < lp.m; ++i) r += lp.at(i, j) * s.y[i];
    if (std::fabs(r) > tol) f.push_back(item("column", j) + ": A'y + slx - sux - cx = " + std::to_string(r));
  }
  for (int i = 0; i < lp.m; ++i) {
    const double r = s.slc[i] - s.suc[i] - s.y[i] - cc[i];
    if (std::fabs(r) > tol) f.push_back(item("row", i) + ": slc - suc - y - cc = " + std::to_string(r));
  }
}

}  // namespace lpdetail

// Every violated optimality condition of s for lp, as text (empty: optimal).
inline std::vector<std::string> kkt_faults(const Lp &lp, const LpSol &s, double tol = 1e-7) {
  using namespace lpdetail;
  std::vector<std::string> f;
  const std::vector<double> xc = lp.activity(s.xx);
  for (int i = 0; i < lp.m; ++i) {
    if (std::fabs(xc[i] - s.xc[i]) > tol) f.push_back(item("row", i) + ": xc != Ax");
    if (haslo(lp.bkc[i]) && xc[i] < lp.blc[i] - tol) f.push_back(item("row", i) + ": below its lower bound");
    if (hasup(lp.bkc[i]) && xc[i] > lp.buc[i] + tol) f.push_back(item("row", i) + ": above its upper bound");
    if (haslo(lp.bkc[i]) && std::fabs(s.slc[i] * (xc[i] - lp.blc[i])) > tol)
      f.push_back(item("row", i) + ": lower side not complementary");
    if (hasup(lp.bkc[i]) && std::fabs(s.suc[i] * (lp.buc[i] - xc[i])) > tol)
      f.push_back(item("row", i) + ": upper side not complementary");
  }
  for (int j = 0; j < lp.n; ++j) {
    const double x = s.xx[j];
    if (haslo(lp.bkx[j]) && x < lp.blx[j] - tol) f.push_back(item("column", j) + ": below its lower bound");
    if (hasup(lp.bkx[j]) && x > lp.bux[j] + tol) f.push_back(item("column", j) + ": above its upper bound");
    if (haslo(lp.bkx[j]) && std::fabs(s.slx[j] * (x - lp.blx[j])) > tol)
      f.push_back(item("column", j) + ": lower side not complementary");
    if (hasup(lp.bkx[j]) && std::fabs(s.sux[j] * (lp.bux[j] - x)) > tol)
      f.push_back(item("column", j) + ": upper side not complementary");
  }
  dualsigns(f, "row", lp.bkc, s.slc, s.suc, tol);
  dualsigns(f, "column", lp.bkx, s.slx, s.sux, tol);
  stationarity(f, lp, s, lp.cx, lp.cc, tol);
  const double gap = lp.primalobj(s.xx) - dualobj(lp, s);
  if (std::fabs(gap) > tol * (1 + std::fabs(lp.primalobj(s.xx))))
    f.push_back("duality gap " + std::to_string(gap));
  return f;
}

// Faults of a primal infeasibility certificate (y and the bound duals):
// A'y + slx - sux = 0, slc - suc = y, signs as for a solution, and a
// positive dual objective without cfix.
inline std::vector<std::string> farkas_faults(const Lp &lp, const LpSol &s, double tol = 1e-7) {
  using namespace lpdetail;
  std::vector<std::string> f;
  dualsigns(f, "row", lp.bkc, s.slc, s.suc, tol);
  dualsigns(f, "column", lp.bkx, s.slx, s.sux, tol);
  stationarity(f, lp, s, std::vector<double>(lp.n, 0.0), std::vector<double>(lp.m, 0.0), tol);
  Lp homog = lp;
  homog.cfix = 0;
  if (!(dualobj(homog, s) > tol)) f.push_back("dual objective not positive: " + std::to_string(dualobj(homog, s)));
  return f;
}

// Faults of a dual infeasibility certificate (a ray x of xx): the objective
// decreases along it, and it stays within every bound's recession cone.
inline std::vector<std::string> ray_faults(const Lp &lp, const std::vector<double> &x, double tol = 1e-7) {
  using namespace lpdetail;
  std::vector<std::string> f;
  const std::vector<double> xc = lp.activity(x);
  double obj = 0;
  for (int j = 0; j < lp.n; ++j) obj += lp.cx[j] * x[j];
  for (int i = 0; i < lp.m; ++i) obj += lp.cc[i] * xc[i];
  if (!(obj < -tol)) f.push_back("objective does not decrease along the ray: " + std::to_string(obj));
  for (int i = 0; i < lp.m; ++i) {
    if (haslo(lp.bkc[i]) && xc[i] < -tol) f.push_back(item("row", i) + ": ray leaves the lower bound");
    if (hasup(lp.bkc[i]) && xc[i] > tol) f.push_back(item("row", i) + ": ray leaves the upper bound");
  }
  for (int j = 0; j < lp.n; ++j) {
    if (haslo(lp.bkx[j]) && x[j] < -tol) f.push_back(item("column", j) + ": ray leaves the lower bound");
    if (hasup(lp.bkx[j]) && x[j] > tol) f.push_back(item("column", j) + ": ray leaves the upper bound");
  }
  return f;
}

enum class LpStatus { Optimal, Infeasible, Unbounded };

struct BruteResult {
  LpStatus status = LpStatus::Infeasible;
  double obj = 0;
  LpSol sol;  // an optimal basic solution with its duals (Optimal only)
};

// Solves lp by trying every basis of [A -I] over z = (x, xc): each choice of
// m basic columns and of a bound for every nonbasic one. A missing bound is
// replaced by ±big; an optimum that needs one is reported as unbounded.
inline BruteResult brute_solve(const Lp &lp, double big = 1e6, double tol = 1e-9) {
  const int m = lp.m, n = lp.n, N = n + m;
  std::vector<double> lo(N), up(N), cost(N);
  std::vector<bool> artlo(N), artup(N);
  for (int k = 0; k < N; ++k) {
    const bool isx = k < n;
    const int32_t bk = isx ? lp.bkx[k] : lp.bkc[k - n];
    const double l = isx ? lp.blx[k] : lp.blc[k - n], u = isx ? lp.bux[k] : lp.buc[k - n];
    artlo[k] = !haslo(bk);
    artup[k] = !hasup(bk);
    lo[k] = artlo[k] ? -big : l;
    up[k] = artup[k] ? big : u;
    cost[k] = isx ? lp.cx[k] : lp.cc[k - n];
  }
  // Crossed bounds leave nothing feasible (a nonbasic column would sit on
  // one of them and break the other).
  BruteResult best;
  for (int k = 0; k < N; ++k)
    if (lo[k] > up[k] + tol) return best;
  // Column k of M = [A -I].
  auto mcol = [&](int i, int k) { return k < n ? lp.at(i, k) : (k - n == i ? -1.0 : 0.0); };

  bool found = false, artificial = false;
  std::vector<int> basic, nonbasic;
  std::vector<double> lu(size_t(m) * m), z(N), rhs(m), y(m);
  std::vector<int> piv(m);
  for (uint32_t mask = 0; mask < (1u << N); ++mask) {
    if (__builtin_popcount(mask) != m) continue;
    basic.clear(), nonbasic.clear();
    for (int k = 0; k < N; ++k) (mask >> k & 1 ? basic : nonbasic).push_back(k);
    // LU of B with partial pivoting.
    for (int i = 0; i < m; ++i)
      for (int c = 0; c < m; ++c) lu[size_t(i) * m + c] = mcol(i, basic[c]);
    bool singular = false;
    for (int c = 0; c < m && !singular; ++c) {
      int p = c;
      for (int i = c + 1; i < m; ++i)
        if (std::fabs(lu[size_t(i) * m + c]) > std::fabs(lu[size_t(p) * m + c])) p = i;
      piv[c] = p;
      if (std::fabs(lu[size_t(p) * m + c]) < 1e-9) singular = true;
      for (int k = 0; k < m; ++k) std::swap(lu[size_t(c) * m + k], lu[size_t(p) * m + k]);
      for (int i = c + 1; i < m; ++i) {
        const double f = lu[size_t(i) * m + c] /= lu[size_t(c) * m + c];
        for (int k = c + 1; k < m; ++k) lu[size_t(i) * m + k] -= f * lu[size_t(c) * m + k];
      }
    }
    if (singular) continue;
    auto solve = [&](std::vector<double> &b) {  // B v = b in place
      for (int c = 0; c < m; ++c) std::swap(b[c], b[piv[c]]);
      for (int i = 0; i < m; ++i)
        for (int k = 0; k < i; ++k) b[i] -= lu[size_t(i) * m + k] * b[k];
      for (int i = m - 1; i >= 0; --i) {
        for (int k = i + 1; k < m; ++k) b[i] -= lu[size_t(i) * m + k] * b[k];
        b[i] /= lu[size_t(i) * m + i];
      }
    };
    auto solvet = [&](std::vector<double> &b) {  // B' v = b in place
      for (int i = 0; i < m; ++i) {
        for (int k = 0; k < i; ++k) b[i] -= lu[size_t(k) * m + i] * b[k];
        b[i] /= lu[size_t(i) * m + i];
      }
      for (int i = m - 1; i >= 0; --i)
        for (int k = i + 1; k < m; ++k) b[i] -= lu[size_t(k) * m + i] * b[k];
      for (int c = m - 1; c >= 0; --c) std::swap(b[c], b[piv[c]]);
    };
    for (int i = 0; i < m; ++i) y[i] = cost[basic[i]];
    solvet(y);
    // Each nonbasic column sits at a bound; a free one may also sit at 0.
    const int nn = int(nonbasic.size());
    std::vector<std::vector<double>> options(nn);
    for (int q = 0; q < nn; ++q) {
      const int k = nonbasic[q];
      options[q] = {lo[k]};
      if (up[k] != lo[k]) options[q].push_back(up[k]);
      if (artlo[k] && artup[k]) options[q].push_back(0.0);
    }
    std::vector<int> choice(nn, 0);
    for (bool more = true; more;) {
      for (int q = 0; q < nn; ++q) z[nonbasic[q]] = options[q][choice[q]];
      more = false;
      for (int q = 0; q < nn && !more; ++q) {
        if (++choice[q] < int(options[q].size())) more = true;
        else choice[q] = 0;
      }
      for (int i = 0; i < m; ++i) {
        rhs[i] = 0;
        for (int k : nonbasic) rhs[i] -= mcol(i, k) * z[k];
      }
      solve(rhs);
      bool feasible = true;
      for (int i = 0; i < m; ++i) {
        const int k = basic[i];
        z[k] = rhs[i];
        const double t = tol * (1 + std::fabs(z[k]));
        if (z[k] < lo[k] - t || z[k] > up[k] + t) feasible = false;
      }
      if (!feasible) continue;
      // Dual feasibility of the nonbasic columns: reduced cost d = c - M'y.
      bool optimal = true, touches = false;
      std::vector<double> d(N, 0.0);
      for (int k : nonbasic) {
        double r = cost[k];
        for (int i = 0; i < m; ++i) r -= mcol(i, k) * y[i];
        d[k] = r;
        const bool atlo = z[k] == lo[k], atup = z[k] == up[k];
        if (atlo && atup) continue;
        if ((atlo && r < -1e-9) || (atup && r > 1e-9) || (!atlo && !atup && std::fabs(r) > 1e-9))
          optimal = false;
      }
      if (!optimal) continue;
      for (int k = 0; k < N; ++k)
        if ((artlo[k] && z[k] <= -big / 2) || (artup[k] && z[k] >= big / 2)) touches = true;
      if (found && !(artificial && !touches)) continue;
      found = true;
      artificial = touches;
      best.sol = LpSol(m, n);
      double obj = lp.cfix;
      for (int k = 0; k < N; ++k) obj += cost[k] * z[k];
      best.obj = obj;
      for (int j = 0; j < n; ++j) {
        best.sol.xx[j] = z[j];
        best.sol.slx[j] = std::max(d[j], 0.0);
        best.sol.sux[j] = std::max(-d[j], 0.0);
        best.sol.skx[j] = mask >> j & 1 ? KVR_SK_BAS : z[j] == lo[j] ? KVR_SK_LOW : z[j] == up[j] ? KVR_SK_UPR : KVR_SK_SUPBAS;
      }
      for (int i = 0; i < m; ++i) {
        best.sol.xc[i] = z[n + i];
        best.sol.y[i] = y[i];
        best.sol.slc[i] = std::max(d[n + i], 0.0);
        best.sol.suc[i] = std::max(-d[n + i], 0.0);
        best.sol.skc[i] = mask >> (n + i) & 1 ? KVR_SK_BAS
                       : z[n + i] == lo[n + i] ? KVR_SK_LOW
                       : z[n + i] == up[n + i] ? KVR_SK_UPR : KVR_SK_SUPBAS;
      }
    }
  }
  if (!found) return best;
  best.status = artificial ? LpStatus::Unbounded : LpStatus::Optimal;
  return best;
}


// A random small problem with the structure presolve looks for: every bound
// key on rows and columns, sparse rows (singletons and empty rows among
// them), small integer bounds and simple coefficients, so that every
// quantity is exact in binary. Rows have at most maxm, columns maxn.
inline Lp random_lp(std::mt19937 &rng, int maxm, int maxn) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int m = pick(1, maxm), n = pick(1, maxn);
  Lp lp(m, n);
  static const double coefs[] = {-2, -1, -0.5, 0.5, 1, 2, 4};
  for (int i = 0; i < m; ++i) {
    const int len = pick(0, std::min(n, 3));  // entries of row i
    for (int t = 0; t < len; ++t) lp.at(i, pick(0, n - 1)) = coefs[pick(0, 6)];
  }
  // Bounds: a key and integer values; a ranged pair is apart.
  auto bounds = [&](double *lo, double *up, int spread) {
    const double l = pick(-spread, spread);
    switch (pick(0, 4)) {
      case 0: *lo = l, *up = kInf; break;
      case 1: *lo = -kInf, *up = l; break;
      case 2: *lo = *up = l; break;
      case 3: *lo = -kInf, *up = kInf; break;
      default: *lo = l, *up = l + pick(1, 3); break;
    }
  };
  for (int i = 0; i < m; ++i) {
    double lo, up;
    bounds(&lo, &up, 4);
    lp.row(i, lo, up);
    if (pick(0, 3) == 0) lp.cc[i] = pick(-2, 2);
  }
  for (int j = 0; j < n; ++j) {
    double lo, up;
    bounds(&lo, &up, 3);
    lp.col(j, lo, up);
    lp.cx[j] = pick(-3, 3);
  }
  lp.cfix = pick(-2, 2);
  return lp;
}

}  // namespace prtest

#endif  // KOVRA_TESTS_SUPPORT_PRESOLVE_LP_H
