// Out of memory anywhere on the way through the conic optimizer: every
// failed run answers KVR_RES_ERR_SPACE, leaves the problem as it was and
// leaks nothing. The interior point is a double that reports an optimum.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <vector>

#include "allocfail.h"
#include "optimize/conic/canonical.h"
#include "optimize/optconic.h"

namespace kovraoptfail_test {

int32_t optimum(const optconic_env *, canonical *can, intpnt_param *, intpnt_stats *,
                intpnt_callbackfn, void *) {
  can->prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
  can->solsta = KVR_SOL_STA_OPTIMAL;
  return 0;
}

// First failing code of a chain of calls.
struct Chain {
  KVRrescode_enum r = KVR_RES_OK;
  Chain &operator<<(KVRrescode_enum c) {
    if (r == KVR_RES_OK) r = c;
    return *this;
  }
};

// Linear rows, an old-style quadratic cone, an exponential ACC and a bar
// variable: every part of the built problem.
KVRrescode_enum build(kvrtask_t t) {
  Chain c;
  c << KVR_appendvars(t, 6) << KVR_appendcons(t, 2);
  for (int32_t j = 0; j < 6; ++j) c << KVR_putvarbound(t, j, KVR_BK_FR, -1e30, 1e30);
  c << KVR_putcj(t, 0, 1.0) << KVR_putcj(t, 3, 1.0);
  c << KVR_putaij(t, 0, 1, 1.0) << KVR_putaij(t, 0, 2, 1.0);
  c << KVR_putconbound(t, 0, KVR_BK_FX, 2, 2);
  const int32_t mem[] = {0, 1, 2};
  c << KVR_appendcone(t, KVR_CT_QUAD, 0.0, 3, mem);
  // Room for the ACC comes first: KVR_appendaccseq on a task without ACC room
  // leaks its new pools when a later allocation fails (a fault of the ACC
  // store, outside this sweep).
  c << KVR_putmaxnumacc(t, 1);
  int64_t dom = 0;
  c << KVR_appendprimalexpconedomain(t, &dom) << KVR_appendafes(t, 3);
  for (int32_t k = 0; k < 3; ++k) c << KVR_putafefentry(t, k, 3 + k, 1.0);
  c << KVR_appendaccseq(t, dom, 3, 0, nullptr);
  const int32_t dim = 2, i = 0;
  const double one = 1.0;
  int64_t e00 = 0;
  c << KVR_appendbarvars(t, 1, &dim) << KVR_appendsparsesymmat(t, 2, 1, &i, &i, &one, &e00);
  c << KVR_putbaraij(t, 1, 0, 1, &e00, &one) << KVR_putconbound(t, 1, KVR_BK_FX, 1, 1);
  c << KVR_putintparam(t, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_CONIC);
  return c.r;
}

// The problem data a failed run must not touch.
void expectunchanged(kvrtask_t t) {
  int32_t n = 0, m = 0, nc = 0;
  KVR_getnumvar(t, &n);
  KVR_getnumcon(t, &m);
  KVR_getnumcone(t, &nc);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(nc, 1);
  std::vector<double> c(6);
  KVR_getc(t, c.data());
  EXPECT_EQ(c, (std::vector<double>{1, 0, 0, 1, 0, 0}));
  int32_t bk = -1;
  double bl = 0, bu = 0;
  KVR_getconbound(t, 0, &bk, &bl, &bu);
  EXPECT_EQ(bk, KVR_BK_FX);
  EXPECT_EQ(bl, 2);
  int64_t numacc = 0;
  KVR_getnumacc(t, &numacc);
  EXPECT_EQ(numacc, 1);
  int32_t sense = -1;
  KVR_getobjsense(t, &sense);
  EXPECT_EQ(sense, KVR_OBJECTIVE_SENSE_MINIMIZE);
}

class OptimizeOutOfMemory : public testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { optconic_intpnt = optimum; }
  void TearDown() override { optconic_intpnt = optconic_defaultintpnt; }
};

// With presolve on the sweep ends where presolve cannot be set up: the flow
// then solves without it, and that run must succeed.
TEST_P(OptimizeOutOfMemory, EveryFailureIsReportedAndClean) {
  const int32_t presolve = GetParam();
  int64_t inside = 0;  // runs that failed inside the optimizer
  const int64_t failed = allocfail_sweep([&](kvrenv_t env) {
    kvrtask_t t = nullptr;
    KVRrescode_enum r = KVR_makeemptytask(env, &t);
    if (r != KVR_RES_OK) return r;
    r = build(t);
    if (r == KVR_RES_OK) r = KVR_putintparam(t, KVR_IPAR_PRESOLVE_USE, presolve);
    if (r == KVR_RES_OK) {
      r = KVR_optimize(t);
      if (r != KVR_RES_OK) ++inside;
      expectunchanged(t);
      int32_t resp = 0;
      KVR_getintinf(t, KVR_IINF_OPTIMIZE_RESPONSE, &resp);
      EXPECT_EQ(resp, r);
      if (r == KVR_RES_OK) {
        int32_t solsta = 0;
        KVR_getsolsta(t, KVR_SOL_ITR, &solsta);
        EXPECT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
      }
    }
    KVR_deletetask(&t);
    return r;
  });
  EXPECT_GT(failed, inside);
  EXPECT_GT(inside, 0);
}

INSTANTIATE_TEST_SUITE_P(Presolve, OptimizeOutOfMemory,
                         testing::Values(KVR_PRESOLVE_MODE_OFF, KVR_PRESOLVE_MODE_ON));

}  // namespace kovraoptfail_test
