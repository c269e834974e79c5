// Test support for the basis-based analyses: the Wyndor problem
//   max 3x1 + 5x2 s.t. x1 <= 4, 2x2 <= 12, 3x1 + 2x2 <= 18, x >= 0
// with its optimal basic solution at (2, 6): the first row's slack and both
// variables basic, duals y = (0, 1.5, 1) (a maximization's duals are
// nonpositive, y = slc - suc).
#ifndef KOVRA_TESTS_API_WYNDORTASK_H
#define KOVRA_TESTS_API_WYNDORTASK_H

#include <gtest/gtest.h>

#include <kovra.h>

#include "api/kovrasol.h"

namespace wyndortask {

inline void build(kvrtask_t task, int32_t whichsol = KVR_SOL_BAS, bool optimal = true) {
  constexpr double kInf = 1e30;
  ASSERT_EQ(KVR_appendcons(task, 3), KVR_RES_OK);
  ASSERT_EQ(KVR_appendvars(task, 2), KVR_RES_OK);
  KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE);
  KVR_putcj(task, 0, 3);
  KVR_putcj(task, 1, 5);
  KVR_putaij(task, 0, 0, 1);
  KVR_putaij(task, 1, 1, 2);
  KVR_putaij(task, 2, 0, 3);
  KVR_putaij(task, 2, 1, 2);
  const double u[] = {4, 12, 18};
  for (int32_t i = 0; i < 3; ++i) KVR_putconbound(task, i, KVR_BK_UP, -kInf, u[i]);
  for (int32_t j = 0; j < 2; ++j) KVR_putvarbound(task, j, KVR_BK_LO, 0, kInf);
  const int32_t skc[] = {KVR_SK_BAS, KVR_SK_UPR, KVR_SK_UPR}, skx[] = {KVR_SK_BAS, KVR_SK_BAS};
  const double xc[] = {2, 12, 18}, xx[] = {2, 6};
  const double y[] = {0, 1.5, 1}, suc[] = {0, -1.5, -1}, zero[] = {0, 0, 0};
  ASSERT_EQ(KVR_putsolution(task, whichsol, skc, skx, nullptr, xc, xx, y, zero, suc, zero, zero,
                            nullptr),
            KVR_RES_OK);
  kovrasol_putprosta(task, whichsol, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
  if (optimal) kovrasol_putsolsta(task, whichsol, KVR_SOL_STA_OPTIMAL);
}

}  // namespace wyndortask

#endif  // KOVRA_TESTS_API_WYNDORTASK_H
