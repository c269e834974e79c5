// The conic problem a task becomes: rows, bounds, new columns, blocks and
// semidefinite ties of each ACC domain, zero cones as rows, power exponents
// normalised, the objective sign carried by c, cfix and barc.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <vector>

#include "api/kovra.h"
#include "api/kovraco.h"
#include "conictask.h"
#include "math/kosm.h"
#include "optimize/afcoco.h"

namespace kovraoptbuild_test {

class Build : public conictask::TaskFixture {
 protected:
  void TearDown() override {
    kovraco_freeproblem(task, &p);
    conictask::TaskFixture::TearDown();
  }
  // One ACC of domain dom over n affine expressions x_j + 1 (j < n, with b_q
  // = q), on a task of n variables and one constraint.
  void acc(int64_t dom, int64_t n) {
    ASSERT_EQ(KVR_appendvars(task, static_cast<int32_t>(n)), KVR_RES_OK);
    ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
    ASSERT_EQ(KVR_appendafes(task, n), KVR_RES_OK);
    std::vector<double> b;
    for (int64_t q = 0; q < n; ++q) {
      ASSERT_EQ(KVR_putafefentry(task, q, static_cast<int32_t>(q), 1.0), KVR_RES_OK);
      ASSERT_EQ(KVR_putafeg(task, q, 1.0), KVR_RES_OK);
      b.push_back(static_cast<double>(q));
    }
    ASSERT_EQ(KVR_appendaccseq(task, dom, n, 0, b.data()), KVR_RES_OK);
    ASSERT_EQ(kovraco_buildproblem(task, &p), KVR_RES_OK);
  }
  kovraco_problem p{};
};

// The ACC's rows follow the task's constraint: row 1 + q holds x_q with the
// bounds b_q - g_q = q - 1 that its domain gives.
TEST_F(Build, LinearDomains) {
  const struct {
    int32_t type, key;
  } cases[] = {{KVR_DOMAIN_R, KVR_BK_FR},
               {KVR_DOMAIN_RZERO, KVR_BK_FX},
               {KVR_DOMAIN_RPLUS, KVR_BK_LO},
               {KVR_DOMAIN_RMINUS, KVR_BK_UP}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    TearDown();
    SetUp();
    int64_t dom = 0;
    switch (c.type) {
      case KVR_DOMAIN_R: KVR_appendrdomain(task, 3, &dom); break;
      case KVR_DOMAIN_RZERO: KVR_appendrzerodomain(task, 3, &dom); break;
      case KVR_DOMAIN_RPLUS: KVR_appendrplusdomain(task, 3, &dom); break;
      default: KVR_appendrminusdomain(task, 3, &dom); break;
    }
    acc(dom, 3);
    EXPECT_EQ(p.numcon, 4);
    EXPECT_EQ(p.numvar, 3);
    EXPECT_EQ(p.numblock, 0);
    for (int32_t q = 0; q < 3; ++q) {
      const int32_t i = 1 + q;
      EXPECT_EQ(p.bkc[i], c.key);
      ASSERT_EQ(p.ptre[q] - p.ptrb[q], 1);
      EXPECT_EQ(p.sub[p.ptrb[q]], i);
      EXPECT_EQ(p.val[p.ptrb[q]], 1.0);
      if (c.key == KVR_BK_LO || c.key == KVR_BK_FX) {
        EXPECT_EQ(p.blc[i], q - 1.0);
      }
      if (c.key == KVR_BK_UP || c.key == KVR_BK_FX) {
        EXPECT_EQ(p.buc[i], q - 1.0);
      }
    }
  }
}

// A conic domain: fixed rows x_q - s_q = q - 1 over new free columns s
// forming one block of the domain's kind.
TEST_F(Build, ConicDomains) {
  const struct {
    int32_t type;
    int64_t n;
    uint32_t kind;
  } cases[] = {{KVR_DOMAIN_QUADRATIC_CONE, 3, AFCOCO_TYPE_QUAD},
               {KVR_DOMAIN_RQUADRATIC_CONE, 3, AFCOCO_TYPE_RQUAD},
               {KVR_DOMAIN_PRIMAL_EXP_CONE, 3, AFCOCO_TYPE_PEXP},
               {KVR_DOMAIN_DUAL_EXP_CONE, 3, AFCOCO_TYPE_DEXP},
               {KVR_DOMAIN_PRIMAL_POWER_CONE, 3, AFCOCO_TYPE_PPOW},
               {KVR_DOMAIN_DUAL_POWER_CONE, 3, AFCOCO_TYPE_DPOW},
               {KVR_DOMAIN_PRIMAL_GEO_MEAN_CONE, 3, AFCOCO_TYPE_PGM},
               {KVR_DOMAIN_DUAL_GEO_MEAN_CONE, 3, AFCOCO_TYPE_DGM}};
  const double alpha[] = {2, 2};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    TearDown();
    SetUp();
    int64_t dom = 0;
    switch (c.type) {
      case KVR_DOMAIN_QUADRATIC_CONE: KVR_appendquadraticconedomain(task, 3, &dom); break;
      case KVR_DOMAIN_RQUADRATIC_CONE: KVR_appendrquadraticconedomain(task, 3, &dom); break;
      case KVR_DOMAIN_PRIMAL_EXP_CONE: KVR_appendprimalexpconedomain(task, &dom); break;
      case KVR_DOMAIN_DUAL_EXP_CONE: KVR_appenddualexpconedomain(task, &dom); break;
      case KVR_DOMAIN_PRIMAL_POWER_CONE:
        KVR_appendprimalpowerconedomain(task, 3, 2, alpha, &dom);
        break;
      case KVR_DOMAIN_DUAL_POWER_CONE: KVR_appenddualpowerconedomain(task, 3, 2, alpha, &dom); break;
      case KVR_DOMAIN_PRIMAL_GEO_MEAN_CONE: KVR_appendprimalgeomeanconedomain(task, 3, &dom); break;
      default: KVR_appenddualgeomeanconedomain(task, 3, &dom); break;
    }
    acc(dom, c.n);
    EXPECT_EQ(p.numcon, 4);
    EXPECT_EQ(p.numvar, 6);
    ASSERT_EQ(p.numblock, 1);
    ASSERT_EQ(p.cones->num, 1);
    EXPECT_EQ(p.cones->type[0], c.kind);
    const int64_t *mem = afcoco_getidx(p.cones, 0);
    for (int32_t q = 0; q < 3; ++q) {
      const int32_t i = 1 + q, s = 3 + q;
      EXPECT_EQ(mem[q], s);
      EXPECT_EQ(p.bkc[i], KVR_BK_FX);
      EXPECT_EQ(p.blc[i], q - 1.0);
      EXPECT_EQ(p.bkx[s], KVR_BK_FR);
      EXPECT_EQ(p.c[s], 0.0);
      ASSERT_EQ(p.ptre[s] - p.ptrb[s], 1);
      EXPECT_EQ(p.sub[p.ptrb[s]], i);
      EXPECT_EQ(p.val[p.ptrb[s]], -1.0);
    }
    if (c.kind == AFCOCO_TYPE_PPOW || c.kind == AFCOCO_TYPE_DPOW) {
      ASSERT_NE(p.cones->par[0], nullptr);
      ASSERT_EQ(p.cones->par[0]->n, 2);
      EXPECT_EQ(p.cones->par[0]->val[0], 0.5);
      EXPECT_EQ(p.cones->par[0]->val[1], 0.5);
    }
  }
}

// A semidefinite ACC of dimension 6 is a new bar variable of order 3 tied to
// its six fixed rows: -1 on the diagonal, -1/sqrt 2 off it, column by column.
TEST_F(Build, SemidefiniteDomainAndSign) {
  int64_t dom = 0;
  ASSERT_EQ(KVR_appendsvecpsdconedomain(task, 6, &dom), KVR_RES_OK);
  ASSERT_EQ(KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE), KVR_RES_OK);
  ASSERT_EQ(KVR_putcfix(task, 3.0), KVR_RES_OK);
  acc(dom, 6);
  ASSERT_EQ(KVR_putcj(task, 0, 1.0), KVR_RES_OK);
  kovraco_freeproblem(task, &p);
  ASSERT_EQ(kovraco_buildproblem(task, &p), KVR_RES_OK);
  EXPECT_EQ(p.numcon, 7);
  EXPECT_EQ(p.numvar, 6);
  EXPECT_EQ(p.c[0], -1.0);
  EXPECT_EQ(p.cfix, -3.0);
  ASSERT_EQ(p.numbarvar, 1);
  EXPECT_EQ(p.bardim[0], 3);
  ASSERT_NE(p.bara, nullptr);
  // <tie_r, X> for X the identity gives -1 on diagonal rows, 0 elsewhere;
  // for X all ones, -1 on the diagonal and -sqrt 2 off it.
  std::vector<double> eye = {1, 0, 0, 1, 0, 1}, ones(6, 1.0), y(7, 0.0);
  kosm_multrans(p.bara, y.data(), eye.data(), 0.0, 1.0);
  const double diag[] = {-1, 0, 0, -1, 0, -1};
  for (int32_t r = 0; r < 6; ++r) EXPECT_NEAR(y[1 + r], diag[r], 1e-15) << r;
  kosm_multrans(p.bara, y.data(), ones.data(), 0.0, 1.0);
  const double all[] = {-1, -std::sqrt(2.0), -std::sqrt(2.0), -1, -std::sqrt(2.0), -1};
  for (int32_t r = 0; r < 6; ++r) EXPECT_NEAR(y[1 + r], all[r], 1e-15) << r;
  EXPECT_EQ(y[0], 0.0);
}

// Old-style cones: zero cones are fixed rows over their members, the others
// blocks in cone order; power exponents (a, 1 - a).
TEST_F(Build, OldStyleCones) {
  ASSERT_EQ(KVR_appendvars(task, 7), KVR_RES_OK);
  const int32_t zero[] = {0, 1}, quad[] = {2, 3, 4}, pw[] = {5, 6};
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_ZERO, 0, 2, zero), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0, 3, quad), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_PPOW, 0.25, 2, pw), KVR_RES_OK);
  ASSERT_EQ(kovraco_buildproblem(task, &p), KVR_RES_OK);
  EXPECT_EQ(p.numcon, 2);
  EXPECT_EQ(p.numvar, 7);
  ASSERT_EQ(p.numblock, 2);
  EXPECT_EQ(p.cones->type[0], AFCOCO_TYPE_QUAD);
  EXPECT_EQ(p.cones->type[1], AFCOCO_TYPE_PPOW);
  EXPECT_EQ(p.cones->par[1]->val[0], 0.25);
  EXPECT_EQ(p.cones->par[1]->val[1], 0.75);
  EXPECT_EQ(p.dotyptr[1], 3);
  for (int32_t q = 0; q < 2; ++q) {
    EXPECT_EQ(p.bkc[q], KVR_BK_FX);
    ASSERT_EQ(p.ptre[q] - p.ptrb[q], 1);
    EXPECT_EQ(p.sub[p.ptrb[q]], q);
  }
}

}  // namespace kovraoptbuild_test
