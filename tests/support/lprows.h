// Small linear tasks for the optimize tests: an LP as rows of terms and its
// load into a task, and one LP that uses every bound key on rows and
// variables.
#ifndef KOVRA_TESTS_SUPPORT_LPROWS_H
#define KOVRA_TESTS_SUPPORT_LPROWS_H

#include <kovra.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace lprows {

constexpr double kInf = 1e30;

struct Row {
  int32_t bk;
  double bl, bu;
  std::vector<std::pair<int32_t, double>> terms;
};

struct Lp {
  int32_t n = 0;
  std::vector<int32_t> bkx;
  std::vector<double> blx, bux, c;
  std::vector<Row> rows;
};

inline KVRrescode_enum build(kvrtask_t t, const Lp &lp) {
  KVRrescode_enum r = KVR_appendvars(t, lp.n);
  if (r == KVR_RES_OK) r = KVR_appendcons(t, static_cast<int32_t>(lp.rows.size()));
  for (int32_t j = 0; j < lp.n && r == KVR_RES_OK; ++j) {
    r = KVR_putvarbound(t, j, lp.bkx[j], lp.blx[j], lp.bux[j]);
    if (r == KVR_RES_OK) r = KVR_putcj(t, j, lp.c[j]);
  }
  for (size_t i = 0; i < lp.rows.size() && r == KVR_RES_OK; ++i) {
    const Row &row = lp.rows[i];
    const int32_t ii = static_cast<int32_t>(i);
    r = KVR_putconbound(t, ii, row.bk, row.bl, row.bu);
    for (auto [j, a] : row.terms)
      if (r == KVR_RES_OK) r = KVR_putaij(t, ii, j, a);
  }
  return r;
}

// Every bound key on rows and variables:
//   x0 >= 0, x1 <= 4, x2 = 1, x3 free, x4 in [-1, 2];
//   x0 + x1 + x3 >= 1, x0 - x1 + x4 <= 3, x0 + x2 + x3 = 4, x3 - x4 free,
//   -2 <= x1 + x4 <= 5; objective 2 x0 + x1 - x3 + 2 x4.
inline Lp allkeys() {
  Lp lp;
  lp.n = 5;
  lp.bkx = {KVR_BK_LO, KVR_BK_UP, KVR_BK_FX, KVR_BK_FR, KVR_BK_RA};
  lp.blx = {0, -kInf, 1, -kInf, -1};
  lp.bux = {kInf, 4, 1, kInf, 2};
  lp.c = {2, 1, 0, -1, 2};
  lp.rows = {{KVR_BK_LO, 1, kInf, {{0, 1}, {1, 1}, {3, 1}}},
             {KVR_BK_UP, -kInf, 3, {{0, 1}, {1, -1}, {4, 1}}},
             {KVR_BK_FX, 4, 4, {{0, 1}, {2, 1}, {3, 1}}},
             {KVR_BK_FR, -kInf, kInf, {{3, 1}, {4, -1}}},
             {KVR_BK_RA, -2, 5, {{1, 1}, {4, 1}}}};
  return lp;
}

}  // namespace lprows

#endif  // KOVRA_TESTS_SUPPORT_LPROWS_H
