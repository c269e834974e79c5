// Test support for the primal simplex loop: a problem in the working form,
// started from the slack basis (factored through the LU-response handler),
// run through psimplex_iterate, and the checks of an optimum (KKT), of an
// infeasibility certificate and of an unbounded ray.
#ifndef KOVRA_TESTS_SIMPLEX_PSIMPLEXTEST_H
#define KOVRA_TESTS_SIMPLEX_PSIMPLEXTEST_H

#include <cfloat>
#include <functional>

#include "simplextest.h"

#include "lu/ludat.h"
#include "simplex/psimplex.h"
#include "simplex/psimplexcheck.h"
#include "simplex/psimplexopt.h"
#include "simplex/usimplexrep.h"

namespace psimplextest {

using simplextest::Column;

// min cc'xc + cx'xx s.t. A xx - xc = 0 and the bounds.
struct Problem {
  int32_t m = 0, n = 0;
  std::vector<Column> cols;
  std::vector<int32_t> bkc, bkx;
  std::vector<double> blc, buc, blx, bux, cc, cx;
};

inline Problem fromnetlib(const simplextest::NetlibLp &lp) {
  Problem p;
  p.m = lp.m, p.n = lp.n, p.cols = lp.cols;
  p.bkc = lp.bkc, p.blc = lp.blc, p.buc = lp.buc;
  p.bkx = lp.bkx, p.blx = lp.blx, p.bux = lp.bux;
  p.cx = lp.cx;
  p.cc.assign(lp.m, 0.0);
  return p;
}

struct Solver {
  simplextest::Env env;
  const Problem p;
  simplextest::Matrix A, At;
  simplex_param param = simplextest::defaultparam();
  simplex_info info;
  lu *o = nullptr;
  std::vector<int32_t> bkx, skc, skx, basis;
  std::vector<double> blc, buc, blx, bux, xc, xx, y, farkas, slc, suc, slx, sux, xb, rw, cw;
  int32_t prosta = 0, solsta = 0;
  std::vector<int32_t> iw1, iw2;
  std::vector<double> dw1, dw2;
  simplex_progressfn callback = nullptr;
  void *cbhandle = nullptr;
  bool rowcopy = true;
  std::vector<double> colscale;  // empty: unscaled

  explicit Solver(const Problem &prob, bool withrowcopy = true)
      : p(prob), A(env, prob.m, prob.cols), info(simplextest::resetinfo(env.sys)),
        rowcopy(withrowcopy) {
    if (rowcopy) At = A.transpose();
    info.curkind = 1;
    EXPECT_EQ(ludat_create(env.sys, p.m, p.m, &o), 0);
    int64_t i1, i2, d1, d2;
    psimplex_worksize(p.m, p.n, &i1, &i2, &d1, &d2);
    iw1.resize(i1), iw2.resize(i2), dw1.resize(d1), dw2.resize(d2);
  }
  ~Solver() { ludat_free(&o); }

  // The slack basis: logicals basic, structurals at a bound (free ones at 0).
  void slackstart() {
    const int32_t m = p.m, n = p.n;
    bkx = p.bkx, blc = p.blc, buc = p.buc, blx = p.blx, bux = p.bux;
    skc.assign(m, SIMPLEX_SK_BS), skx.assign(n, 0), basis.resize(m);
    xc.assign(m, 0.0), xx.assign(n, 0.0), y.assign(m, 0.0), farkas.assign(m, 0.0);
    slc.assign(m, 0.0), suc.assign(m, 0.0), slx.assign(n, 0.0), sux.assign(n, 0.0);
    xb.assign(m, 0.0), rw.assign(m, 1.0), cw.assign(n, 1.0);
    for (int32_t j = 0; j < n; ++j) {
      switch (bkx[j]) {
        case SIMPLEX_BK_FX: skx[j] = SIMPLEX_SK_FX, xx[j] = blx[j]; break;
        case SIMPLEX_BK_LO:
        case SIMPLEX_BK_RA: skx[j] = SIMPLEX_SK_LO, xx[j] = blx[j]; break;
        case SIMPLEX_BK_UP: skx[j] = SIMPLEX_SK_UP, xx[j] = bux[j]; break;
        default: skx[j] = SIMPLEX_SK_SB, xx[j] = 0.0; break;
      }
      for (const auto &[i, v] : p.cols[j]) xc[i] += v * xx[j];
    }
    for (int32_t i = 0; i < m; ++i) basis[i] = i, xb[i] = xc[i];
    prosta = solsta = 0;
    factor();
  }
  void factor() {
    int32_t repaired = 0, nart = 0, fixedleft = 0;
    std::vector<int32_t> leaving(p.m), iwork(4 * p.m + 64);
    std::vector<double> fixacc(p.m);
    usimplex_handlelresp(env.sys, &param, 1, &info, p.m, p.n, A, At.a, p.bkc.data(), p.cc.data(),
                         blc.data(), buc.data(), bkx.data(), p.cx.data(), blx.data(), bux.data(),
                         skc.data(), skx.data(), xc.data(), xx.data(), y.data(), basis.data(),
                         xb.data(), 1, 0, o, 14, &repaired, 1, &nart, leaving.data(), &fixedleft,
                         fixacc.data(), static_cast<int64_t>(iwork.size()), iwork.data(), 0,
                         nullptr);
    EXPECT_EQ(info.resp, 0);
  }
  int32_t iterate() {
    return psimplex_iterate(env.sys, &param, &info, p.m, p.n, nullptr, 1.0, 0.0,
                            colscale.empty() ? nullptr : colscale.data(),
                            p.cc.data(), p.cx.data(), A, At.a, p.bkc.data(), blc.data(),
                            buc.data(), bkx.data(), blx.data(), bux.data(), &prosta, &solsta,
                            skc.data(), skx.data(), xc.data(), xx.data(), y.data(), farkas.data(),
                            slc.data(), suc.data(), slx.data(), sux.data(), basis.data(),
                            xb.data(), -1, -1, rw.data(), cw.data(), o, nullptr, cbhandle,
                            callback, static_cast<int64_t>(iw1.size()), iw1.data(),
                            static_cast<int64_t>(iw2.size()), iw2.data(),
                            static_cast<int64_t>(dw1.size()), dw1.data(),
                            static_cast<int64_t>(dw2.size()), dw2.data());
  }
  int32_t solve() {
    slackstart();
    return iterate();
  }
  double objective() const {
    double z = 0.0;
    for (int32_t i = 0; i < p.m; ++i) z += p.cc[i] * xc[i];
    for (int32_t j = 0; j < p.n; ++j) z += p.cx[j] * xx[j];
    return z;
  }
  int32_t iterations() const { return info.kindcount[1].iter; }
};

// The primal entry's view: the caller's keys unknown and the problem in
// arrays of its own, so that a run can be checked to hand them back.
struct Entry : Solver {
  explicit Entry(const Problem &prob) : Solver(prob) {
    const int32_t m = p.m, n = p.n;
    bkx = p.bkx, blc = p.blc, buc = p.buc, blx = p.blx, bux = p.bux;
    cc = p.cc, cx = p.cx, bkc = p.bkc;
    skc.assign(m, SIMPLEX_SK_UN), skx.assign(n, SIMPLEX_SK_UN), basis.assign(m, m + n);
    xc.assign(m, 0.0), xx.assign(n, 0.0), y.assign(m, 0.0), farkas.assign(m, 0.0);
    slc.assign(m, 0.0), suc.assign(m, 0.0), slx.assign(n, 0.0), sux.assign(n, 0.0);
    xb.assign(m, 0.0), rw.assign(m, 1.0), cw.assign(n, 1.0);
  }
  std::vector<double> cc, cx;
  std::vector<int32_t> bkc;
  void optimize() {
    psimplex_optimize(
        env.sys, env.menv, &param, &info, 1, 1, 1.0, 0.0, 1, p.m, p.n, nullptr, nullptr, cc.data(),
        cx.data(), A.a, At.a, bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(),
        bux.data(), &prosta, &solsta, skc.data(), skx.data(), xc.data(), xx.data(), y.data(),
        slc.data(), suc.data(), slx.data(), sux.data(), basis.data(), xb.data(), rw.data(),
        cw.data(), o, cbhandle, callback, static_cast<int64_t>(iw1.size()), iw1.data(),
        static_cast<int64_t>(iw2.size()), iw2.data(), static_cast<int64_t>(dw1.size()), dw1.data(),
        static_cast<int64_t>(dw2.size()), dw2.data());
  }
  // The solution into a caller's arrays of the problem's sizes.
  void copyto(int32_t *skc_, double *xc_, double *y_, double *slc_, double *suc_, int32_t *skx_,
              double *xx_, double *slx_, double *sux_) const {
    std::copy(skc.begin(), skc.end(), skc_), std::copy(xc.begin(), xc.end(), xc_);
    std::copy(y.begin(), y.end(), y_), std::copy(slc.begin(), slc.end(), slc_);
    std::copy(suc.begin(), suc.end(), suc_), std::copy(skx.begin(), skx.end(), skx_);
    std::copy(xx.begin(), xx.end(), xx_), std::copy(slx.begin(), slx.end(), slx_);
    std::copy(sux.begin(), sux.end(), sux_);
  }
  // Keys, bounds, costs and the matrix values as the problem has them.
  void expectproblemkept() const {
    EXPECT_EQ(cc, p.cc);
    EXPECT_EQ(cx, p.cx);
    EXPECT_EQ(bkc, p.bkc);
    EXPECT_EQ(bkx, p.bkx);
    EXPECT_EQ(blc, p.blc);
    EXPECT_EQ(buc, p.buc);
    EXPECT_EQ(blx, p.blx);
    EXPECT_EQ(bux, p.bux);
    for (int32_t j = 0; j < p.n; ++j) {
      ASSERT_EQ(A.a->ptre[j] - A.a->ptrb[j], static_cast<int64_t>(p.cols[j].size()));
      for (size_t t = 0; t < p.cols[j].size(); ++t)
        EXPECT_EQ(A.a->val[A.a->ptrb[j] + static_cast<int64_t>(t)], p.cols[j][t].second);
    }
  }
};

// A problem copied out of working-problem arrays.
inline Problem fromarrays(int32_t m, int32_t n, const spmat *A, const int32_t *bkc,
                          const double *blc, const double *buc, const int32_t *bkx,
                          const double *blx, const double *bux, const double *cc,
                          const double *cx) {
  Problem q;
  q.m = m, q.n = n;
  q.cols.resize(n);
  for (int32_t k = 0; k < n; ++k)
    for (int64_t s = A->ptrb[k]; s < A->ptre[k]; ++s) q.cols[k].push_back({A->sub[s], A->val[s]});
  q.bkc.assign(bkc, bkc + m), q.blc.assign(blc, blc + m), q.buc.assign(buc, buc + m);
  q.bkx.assign(bkx, bkx + n), q.blx.assign(blx, blx + n), q.bux.assign(bux, bux + n);
  q.cc.assign(cc, cc + m), q.cx.assign(cx, cx + n);
  return q;
}

inline double rowdot(const Problem &p, const std::vector<double> &xx, int32_t i) {
  double s = 0.0;
  for (int32_t j = 0; j < p.n; ++j)
    for (const auto &[r, v] : p.cols[j])
      if (r == i) s += v * xx[j];
  return s;
}

// min -3x - 2y s.t. x + y <= 4, x + 3y <= 6, x <= 3, x, y >= 0.
inline Problem textbook() {
  Problem p;
  p.m = 3, p.n = 2;
  p.cols = {{{0, 1.0}, {1, 1.0}, {2, 1.0}}, {{0, 1.0}, {1, 3.0}}};
  p.bkc = {SIMPLEX_BK_UP, SIMPLEX_BK_UP, SIMPLEX_BK_UP}, p.blc = {0, 0, 0}, p.buc = {4, 6, 3};
  p.bkx = {SIMPLEX_BK_LO, SIMPLEX_BK_LO}, p.blx = {0, 0}, p.bux = {0, 0};
  p.cx = {-3, -2}, p.cc = {0, 0, 0};
  return p;
}

// A random LP whose columns are boxed (so a brute force sees a bounded
// problem) or carry mixed keys, and whose rows mix every key; the slack
// start is infeasible.
inline Problem randomproblem(int32_t m, int32_t n, int32_t per, uint32_t seed, bool boxed = true) {
  constexpr int32_t LO = SIMPLEX_BK_LO, UP = SIMPLEX_BK_UP, FX = SIMPLEX_BK_FX,
                    FR = SIMPLEX_BK_FR, RA = SIMPLEX_BK_RA;
  const simplextest::Lp lp = simplextest::randomlp(m, n, per, 0, seed);
  std::mt19937 gen(seed * 7 + 1);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Problem p;
  p.m = m, p.n = n, p.cols = lp.cols;
  p.cx = lp.cx;
  p.cc.assign(m, 0.0);
  // Rows around the activity of a random point, so that the problem is
  // feasible; columns boxed around that point.
  std::vector<double> x0(n);
  for (double &v : x0) v = 2.0 * u(gen);
  p.bkx.resize(n), p.blx.resize(n), p.bux.resize(n);
  for (int32_t j = 0; j < n; ++j) {
    const int32_t k = static_cast<int32_t>(gen() % 6);
    p.blx[j] = x0[j] - 1.0 - std::fabs(u(gen));
    p.bux[j] = x0[j] + 1.0 + std::fabs(u(gen));
    p.bkx[j] = boxed ? (k == 5 ? FX : RA) : (k < 2 ? LO : k < 3 ? UP : k < 4 ? FR : RA);
    if (p.bkx[j] == FX) p.blx[j] = p.bux[j] = x0[j];
  }
  p.bkc.resize(m), p.blc.resize(m), p.buc.resize(m);
  for (int32_t i = 0; i < m; ++i) {
    const double a = rowdot(p, x0, i);
    const int32_t k = static_cast<int32_t>(gen() % 5);
    p.blc[i] = a - std::fabs(u(gen));
    p.buc[i] = a + std::fabs(u(gen));
    p.bkc[i] = k == 0 ? LO : k == 1 ? UP : k == 2 ? FX : k == 3 ? RA : FR;
    if (p.bkc[i] == FX) p.blc[i] = p.buc[i] = a;
  }
  return p;
}

// Largest violation of A xx = xc and of the bounds, relative to the data.
inline double primalresidual(const Problem &p, const std::vector<double> &xc,
                             const std::vector<double> &xx) {
  double worst = 0.0;
  std::vector<double> ax(p.m, 0.0);
  for (int32_t j = 0; j < p.n; ++j)
    for (const auto &[i, v] : p.cols[j]) ax[i] += v * xx[j];
  auto viol = [](int32_t bk, double l, double u, double x) {
    double e = 0.0;
    if (simplex_haslower(bk)) e = std::max(e, (l - x) / (1.0 + std::fabs(l)));
    if (simplex_hasupper(bk)) e = std::max(e, (x - u) / (1.0 + std::fabs(u)));
    return e;
  };
  for (int32_t i = 0; i < p.m; ++i) {
    worst = std::max(worst, std::fabs(ax[i] - xc[i]) / (1.0 + std::fabs(xc[i])));
    worst = std::max(worst, viol(p.bkc[i], p.blc[i], p.buc[i], xc[i]));
  }
  for (int32_t j = 0; j < p.n; ++j) worst = std::max(worst, viol(p.bkx[j], p.blx[j], p.bux[j], xx[j]));
  return worst;
}

// KKT of a claimed optimum: primal feasibility, reduced costs d of the
// right sign at the bounds and complementarity, all relative.
inline double kkt(const Solver &r) {
  const Problem &p = r.p;
  double worst = primalresidual(p, r.xc, r.xx);
  double scale = 1.0;
  for (double v : r.y) scale = std::max(scale, std::fabs(v));
  auto dual = [&](int32_t bk, double l, double u, double x, double d) {
    // d must be >= 0 where x sits at its lower bound only, <= 0 at its upper
    // bound only, 0 strictly inside; complementarity by the distances.
    const double dl = simplex_haslower(bk) ? std::fabs(x - l) / (1.0 + std::fabs(l)) : DBL_MAX;
    const double du = simplex_hasupper(bk) ? std::fabs(x - u) / (1.0 + std::fabs(u)) : DBL_MAX;
    const double tol = 1e-9;
    double e = 0.0;
    if (d > 0 && dl > tol) e = std::max(e, d * std::min(1.0, dl / tol) / scale);
    if (d < 0 && du > tol) e = std::max(e, -d * std::min(1.0, du / tol) / scale);
    return e;
  };
  for (int32_t i = 0; i < p.m; ++i)
    worst = std::max(worst, dual(p.bkc[i], p.blc[i], p.buc[i], r.xc[i], p.cc[i] + r.y[i]));
  for (int32_t j = 0; j < p.n; ++j) {
    double d = p.cx[j];
    for (const auto &[i, v] : p.cols[j]) d -= v * r.y[i];
    worst = std::max(worst, dual(p.bkx[j], p.blx[j], p.bux[j], r.xx[j], d));
  }
  return worst;
}

// A primal infeasibility certificate y (the phase-1 duals, y = slc - suc for
// zero costs): the reduced costs d = -A'y on the variables and y on the
// rows must be sign-consistent with the bounds, and the bound value of the
// dual, sum of l d+ - u d-, positive.
inline double farkasviolation(const Problem &p, const std::vector<double> &y, double *value) {
  double v = 0.0, worst = 0.0, scale = 0.0;
  for (double t : y) scale = std::max(scale, std::fabs(t));
  auto term = [&](int32_t bk, double l, double u, double d) {
    if (d > 0) {
      if (simplex_haslower(bk))
        v += l * d;
      else
        worst = std::max(worst, d);
    } else if (d < 0) {
      if (simplex_hasupper(bk))
        v += u * d;
      else
        worst = std::max(worst, -d);
    }
  };
  for (int32_t i = 0; i < p.m; ++i) term(p.bkc[i], p.blc[i], p.buc[i], y[i]);
  for (int32_t j = 0; j < p.n; ++j) {
    double d = 0.0;
    for (const auto &[i, a] : p.cols[j]) d -= a * y[i];
    term(p.bkx[j], p.blx[j], p.bux[j], d);
  }
  *value = scale > 0 ? v / scale : 0.0;
  return scale > 0 ? worst / scale : 1.0;
}

// Brute force over the vertices: every choice of m basic columns of
// [A, -I] with the other columns at one of their bounds. Returns +inf when
// none is feasible. Needs every column to have a finite bound or be basic.
inline double bruteforce(const Problem &p) {
  const int32_t m = p.m, N = p.m + p.n;
  auto colof = [&](int32_t k, std::vector<double> &v) {
    std::fill(v.begin(), v.end(), 0.0);
    if (k < m)
      v[k] = -1.0;
    else
      for (const auto &[i, a] : p.cols[k - m]) v[i] = a;
  };
  auto bkof = [&](int32_t k) { return k < m ? p.bkc[k] : p.bkx[k - m]; };
  auto lof = [&](int32_t k) { return k < m ? p.blc[k] : p.blx[k - m]; };
  auto uof = [&](int32_t k) { return k < m ? p.buc[k] : p.bux[k - m]; };
  auto cof = [&](int32_t k) { return k < m ? p.cc[k] : p.cx[k - m]; };
  double best = DBL_MAX;
  std::vector<int32_t> pick(m);
  std::vector<double> col(m);
  std::function<void(int32_t, int32_t)> choose = [&](int32_t pos, int32_t from) {
    if (pos == m) {
      std::vector<char> inb(N, 0);
      for (int32_t k : pick) inb[k] = 1;
      std::vector<int32_t> nb;
      for (int32_t k = 0; k < N; ++k)
        if (!inb[k]) nb.push_back(k);
      // Nonbasic bound choices.
      std::vector<std::vector<double>> options;
      for (int32_t k : nb) {
        std::vector<double> o;
        if (simplex_haslower(bkof(k))) o.push_back(lof(k));
        if (simplex_hasupper(bkof(k)) && bkof(k) != SIMPLEX_BK_FX) o.push_back(uof(k));
        if (o.empty()) o.push_back(0.0);
        options.push_back(o);
      }
      std::vector<size_t> at(nb.size(), 0);
      while (true) {
        // B xb = -N xn, dense elimination with partial pivoting.
        std::vector<std::vector<double>> B(m, std::vector<double>(m + 1, 0.0));
        for (int32_t c = 0; c < m; ++c) {
          colof(pick[c], col);
          for (int32_t i = 0; i < m; ++i) B[i][c] = col[i];
        }
        double fixedcost = 0.0;
        for (size_t t = 0; t < nb.size(); ++t) {
          const double x = options[t][at[t]];
          colof(nb[t], col);
          for (int32_t i = 0; i < m; ++i) B[i][m] -= col[i] * x;
          fixedcost += cof(nb[t]) * x;
        }
        bool singular = false;
        for (int32_t c = 0; c < m && !singular; ++c) {
          int32_t piv = c;
          for (int32_t i = c + 1; i < m; ++i)
            if (std::fabs(B[i][c]) > std::fabs(B[piv][c])) piv = i;
          if (std::fabs(B[piv][c]) < 1e-9) {
            singular = true;
            break;
          }
          std::swap(B[c], B[piv]);
          for (int32_t i = 0; i < m; ++i) {
            if (i == c) continue;
            const double f = B[i][c] / B[c][c];
            for (int32_t k = c; k <= m; ++k) B[i][k] -= f * B[c][k];
          }
        }
        if (!singular) {
          bool feasible = true;
          double z = fixedcost;
          for (int32_t c = 0; c < m; ++c) {
            const double x = B[c][m] / B[c][c];
            const int32_t k = pick[c];
            if (simplex_haslower(bkof(k)) && x < lof(k) - 1e-9) feasible = false;
            if (simplex_hasupper(bkof(k)) && x > uof(k) + 1e-9) feasible = false;
            z += cof(k) * x;
          }
          if (feasible) best = std::min(best, z);
        }
        size_t t = 0;
        while (t < at.size() && ++at[t] == options[t].size()) at[t++] = 0;
        if (t == at.size()) break;
      }
      return;
    }
    for (int32_t k = from; k < N; ++k) {
      pick[pos] = k;
      choose(pos + 1, k + 1);
    }
  };
  choose(0, 0);
  return best;
}

}  // namespace psimplextest

#endif  // KOVRA_TESTS_SIMPLEX_PSIMPLEXTEST_H
