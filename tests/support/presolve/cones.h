// Membership of a point in the cone of an affine conic constraint type and
// in its dual cone, with an absolute tolerance, and complementarity of a
// primal-dual pair. Types are those of the collection of affine conic
// constraints (0..13); a power cone takes its exponents (normalized here).
#ifndef KOVRA_TESTS_SUPPORT_PRESOLVE_CONES_H
#define KOVRA_TESTS_SUPPORT_PRESOLVE_CONES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "optimize/afcoco.h"

namespace prtest {

inline uint32_t dual_type(uint32_t type) {
  switch (type) {
    case AFCOCO_TYPE_ZERO: return AFCOCO_TYPE_FREE;
    case AFCOCO_TYPE_FREE: return AFCOCO_TYPE_ZERO;
    case AFCOCO_TYPE_INFNORM: return AFCOCO_TYPE_ONENORM;
    case AFCOCO_TYPE_ONENORM: return AFCOCO_TYPE_INFNORM;
    case AFCOCO_TYPE_PEXP: return AFCOCO_TYPE_DEXP;
    case AFCOCO_TYPE_DEXP: return AFCOCO_TYPE_PEXP;
    case AFCOCO_TYPE_PPOW: return AFCOCO_TYPE_DPOW;
    case AFCOCO_TYPE_DPOW: return AFCOCO_TYPE_PPOW;
    case AFCOCO_TYPE_PGM: return AFCOCO_TYPE_DGM;
    case AFCOCO_TYPE_DGM: return AFCOCO_TYPE_PGM;
    default: return type;  // the orthants and the two quadratic cones are self-dual
  }
}

namespace conedetail {

inline double norm(const double *x, size_t n) {
  double s = 0;
  for (size_t k = 0; k < n; ++k) s += x[k] * x[k];
  return std::sqrt(s);
}

// prod x_i^a_i >= ||z|| (dual: prod (x_i/a_i)^a_i), weights normalized.
inline bool power(const std::vector<double> &x, std::vector<double> a, bool dual, double tol) {
  const size_t nl = a.size();
  if (nl == 0 || nl > x.size()) return false;
  const double sum = std::accumulate(a.begin(), a.end(), 0.0);
  double logp = 0;
  for (size_t i = 0; i < nl; ++i) {
    if (x[i] < -tol) return false;
    a[i] /= sum;
    const double v = std::max(x[i], 0.0) / (dual ? a[i] : 1.0);
    logp += v > 0 ? a[i] * std::log(v) : -INFINITY;
  }
  return std::exp(logp) >= norm(x.data() + nl, x.size() - nl) - tol;
}

}  // namespace conedetail

inline bool in_cone(uint32_t type, const std::vector<double> &x, const std::vector<double> &par,
                    double tol = 1e-9) {
  using namespace conedetail;
  const size_t n = x.size();
  auto all = [&](auto pred) { return std::all_of(x.begin(), x.end(), pred); };
  switch (type) {
    case AFCOCO_TYPE_RPLUS: return all([&](double v) { return v >= -tol; });
    case AFCOCO_TYPE_RMINUS: return all([&](double v) { return v <= tol; });
    case AFCOCO_TYPE_ZERO: return all([&](double v) { return std::fabs(v) <= tol; });
    case AFCOCO_TYPE_FREE: return true;
    case AFCOCO_TYPE_INFNORM: {
      if (n == 0) return true;
      double mx = 0;
      for (size_t k = 1; k < n; ++k) mx = std::max(mx, std::fabs(x[k]));
      return x[0] >= mx - tol;
    }
    case AFCOCO_TYPE_ONENORM: {
      if (n == 0) return true;
      double s = 0;
      for (size_t k = 1; k < n; ++k) s += std::fabs(x[k]);
      return x[0] >= s - tol;
    }
    case AFCOCO_TYPE_QUAD: return n == 0 || x[0] >= norm(x.data() + 1, n - 1) - tol;
    case AFCOCO_TYPE_RQUAD: {
      if (n < 2) return false;
      // 2 x0 x1 >= ||r||^2, x0, x1 >= 0 is a quadratic cone after a rotation.
      const double u = (x[0] + x[1]) / std::sqrt(2.0), v = (x[0] - x[1]) / std::sqrt(2.0);
      const double r = norm(x.data() + 2, n - 2);
      return u >= std::sqrt(v * v + r * r) - tol;
    }
    case AFCOCO_TYPE_PEXP:
      if (n != 3) return false;
      if (x[1] > tol) return x[0] >= x[1] * std::exp(x[2] / x[1]) - tol;
      return x[1] >= -tol && x[0] >= -tol && x[2] <= tol;
    case AFCOCO_TYPE_DEXP:
      if (n != 3) return false;
      if (x[2] < -tol) return x[0] >= -x[2] * std::exp(x[1] / x[2] - 1) - tol;
      return x[2] <= tol && x[0] >= -tol && x[1] >= -tol;
    case AFCOCO_TYPE_PPOW:
    case AFCOCO_TYPE_DPOW: return power(x, par, type == AFCOCO_TYPE_DPOW, tol);
    case AFCOCO_TYPE_PGM:
    case AFCOCO_TYPE_DGM:
      if (n < 2) return false;
      return power(x, std::vector<double>(n - 1, 1.0), type == AFCOCO_TYPE_DGM, tol);
    default: return false;
  }
}

inline bool in_dualcone(uint32_t type, const std::vector<double> &s, const std::vector<double> &par,
                        double tol = 1e-9) {
  return in_cone(dual_type(type), s, par, tol);
}

// x's: zero for a complementary pair of x in the cone and s in its dual.
inline double complementarity(const std::vector<double> &x, const std::vector<double> &s) {
  double v = 0;
  for (size_t k = 0; k < std::min(x.size(), s.size()); ++k) v += x[k] * s[k];
  return v;
}

}  // namespace prtest

#endif  // KOVRA_TESTS_SUPPORT_PRESOLVE_CONES_H
