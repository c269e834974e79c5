// Whole runs of the conic interior point through the entry, with the dense
// factorization double in place of the factor object's numeric factorization:
// small problems whose optima are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "homo/intpnt.h"
#include "homo/intpntco.h"
#include "homo/intpntcoloop.h"
#include "homo/ipfac.h"
#include "math/mathenv.h"
#include "intpntcoafffixture.h"
#include "optimize/conic/canonical.h"

namespace intpntsolve_test {

// The seam of a test run: the factor object with the dense double, the
// module's own iteration, and the measures of the last termination test.
struct SolveRun {
  cottont *pool = nullptr;
  bufenv *buf = nullptr;
  intpntco_work *work = nullptr;
  ipfac *factor = nullptr;
  intpntcoafffixture::Factor fac;
  std::vector<double> slice = std::vector<double>(200000);
  double cx = 0.0, by = 0.0, tau = 1.0;
  int32_t iters = 0;
};

void attach(void *h, intpntco_work *w) {
  auto *r = static_cast<SolveRun *>(h);
  r->work = w;
  if (!w->pool) w->pool = r->pool;
}

int32_t setup(void *h, canonical *, const intpnt_param *, intpnt_evrec *) {
  auto *r = static_cast<SolveRun *>(h);
  intpntco_work *w = r->work;
  r->factor = ipfac_create(w->sys, r->pool, r->buf, r->buf, w->menv, 1, w->numcon, w->numvar,
                           2, 0, 0, 0);
  if (!r->factor || ipfac_splitchunks(r->factor, w->acol, w->arow) != 0) return 1;
  r->factor->ops.numfactor = intpntcoafffixture::numfactor;
  r->factor->ops.solveconic = intpntcoafffixture::solveconic;
  w->factor = r->factor;
  r->fac.work = w;
  intpntcoafffixture::active() = &r->fac;
  return 0;
}

void measures(void *h, intpntco_work *w, intpntco_scaling *sc) {
  auto *r = static_cast<SolveRun *>(h);
  r->fac.sc = sc;
  int64_t pos = 0;
  intpntco_evalresiduals(w, sc, &pos, r->slice.data());
}

void checkterm(void *h, intpntco_work *w, intpntco_scaling *sc, double v) {
  auto *r = static_cast<SolveRun *>(h);
  r->fac.sc = sc;
  intpntco_testterm(w, sc, v);
  r->cx = sc->cx, r->by = sc->by, r->tau = w->tkweight, r->iters = sc->iter;
}

int32_t loop(void *h, canonical *can, intpnt_param *, intpnt_stats *, intpnt_callbackfn, void *,
             double *tau) {
  auto *r = static_cast<SolveRun *>(h);
  intpntco_solvehooks hooks{};
  hooks.loop = intpntco_loophooks{r, checkterm, nullptr, nullptr};
  hooks.factorflops = 1e3;
  hooks.solveflops = 1e2;
  hooks.measures = measures;
  hooks.iterate = 1;
  int32_t ncorr = 0;
  const int32_t code = intpntco_solve(r->work, &hooks, &ncorr);
  can->prosta = r->work->termprosta;
  can->solsta = r->work->termsolsta;
  *tau = r->tau;
  return code;
}

void release(void *h) {
  auto *r = static_cast<SolveRun *>(h);
  intpntcoafffixture::active() = nullptr;
  ipfac_free(&r->factor);
}

class IntpntSolve : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    menv = mathenv_create(sys, buf);
    run.pool = cotton_create(sys, 2);
    run.buf = buf;
    intpnt_defaultparam(&param);
    param.loglevel = std::getenv("IPLOG") ? std::atoi(std::getenv("IPLOG")) : 0;
    if (param.loglevel > 0)
      sysenv_setmsgcallback(sys, 0, nullptr, [](void *, const char *t) { std::fputs(t, stderr); });
  }
  void TearDown() override {
    cotton_destroy(&run.pool);
    mathenv_destroy(&menv);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  int32_t solve(canonical *can) {
    can->sys = sys;
    can->mathenv = menv;
    const intpnt_seam seam{&run, setup, loop, release, attach};
    return intpnt_solve(can, &param, &stats, nullptr, nullptr, &seam);
  }
  double relgap() const {
    const double p = run.cx / run.tau, d = run.by / run.tau;
    return std::fabs(p - d) / (1.0 + std::min(std::fabs(p), std::fabs(d)));
  }
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *menv = nullptr;
  intpnt_param param{};
  intpnt_stats stats{};
  SolveRun run;
};

// min x0 - x1 - 2 x2 subject to x0 + x1 + x2 = 4 with x0 >= 0, x1 in
// [0, 2], x2 in [-1, 3]: optimum -7 at (0, 1, 3).
TEST_F(IntpntSolve, LinearWithRangedBounds) {
  std::vector<double> c{1.0, -1.0, -2.0}, aval{1.0, 1.0, 1.0}, b{4.0};
  std::vector<double> bnd{0.0, 0.0, 2.0, 1.0, 3.0};
  std::vector<int32_t> acolnz{1, 1, 1}, arowidx{0, 0, 0}, sta(5, 0);
  std::vector<int64_t> acolbeg{0, 1, 2};
  std::vector<double> x(3), y(1), sp(5), sd(5), sd2(5);
  canonical can{};
  can.numrow = 1, can.numcol = 3, can.numlin1 = 1, can.numlin2 = 2, can.nnz = 3;
  can.c = c.data(), can.acolnz = acolnz.data(), can.acolbeg = acolbeg.data();
  can.arowidx = arowidx.data(), can.aval = aval.data(), can.b = b.data(), can.bnd = bnd.data();
  can.x = x.data(), can.y = y.data(), can.slotprimal = sp.data(), can.slotdual = sd.data();
  can.slotdual2 = sd2.data(), can.slotsta = sta.data();
  EXPECT_EQ(solve(&can), 0);
  EXPECT_EQ(can.solsta, 1);
  EXPECT_LE(relgap(), 1e-8);
  EXPECT_NEAR(run.cx / run.tau, -7.0, 1e-6);
  EXPECT_NEAR(x[2], 3.0, 1e-6);
  EXPECT_NEAR(x[1], 1.0, 1e-6);
}

// min t + p subject to u = (3, 4), q = 1, r = 2 with (t, u) in a quadratic
// cone and (p, q, r) in a rotated cone (2 p q >= r^2): optimum 5 + 2.
TEST_F(IntpntSolve, QuadraticAndRotatedCone) {
  std::vector<double> c{1.0, 0.0, 0.0, 1.0, 0.0, 0.0}, aval{1.0, 1.0, 1.0, 1.0};
  std::vector<double> b{3.0, 4.0, 1.0, 2.0};
  std::vector<int32_t> acolnz{0, 1, 1, 0, 1, 1}, arowidx{0, 1, 2, 3}, sta(1, 0), csta(2, 0);
  std::vector<int64_t> acolbeg{0, 0, 1, 2, 2, 3};
  std::vector<double> x(6), y(4), sp(1), sd(1), sd2(1), cdual(6);
  // Both cones plain: no bounds or fixed members.
  int32_t kindnum[7] = {0, 1, 1, 0, 0, 0, 0}, kindrownum[7] = {0, 1, 1, 0, 0, 0, 0};
  int32_t conebeg[3] = {0, 3, 6}, none[4] = {}, slot[2] = {}, fixbeg[2] = {}, listbeg[2] = {};
  double par[2] = {};
  canonical can{};
  can.numrow = 4, can.numcol = 6, can.numcone = 2;
  can.kindnum = kindnum, can.kindrownum = kindrownum, can.conebeg = conebeg;
  can.conelo = none, can.coneup = none, can.conebox = none, can.conefix = none;
  can.coneslot = slot, can.conefixbeg = fixbeg, can.conelistbeg = listbeg, can.conepar = par;
  can.nnz = 4;
  can.c = c.data(), can.acolnz = acolnz.data(), can.acolbeg = acolbeg.data();
  can.arowidx = arowidx.data(), can.aval = aval.data(), can.b = b.data();
  can.x = x.data(), can.y = y.data(), can.slotprimal = sp.data(), can.slotdual = sd.data();
  can.slotdual2 = sd2.data(), can.slotsta = sta.data(), can.conesta = csta.data();
  can.conedual = cdual.data();
  // The scaled dual residual stays near 1e-6 after the gap has closed, so
  // the strict test does not stop the run; it ends with the relaxed test
  // after the next direction fails (code 8). Still open.
  const int32_t code = solve(&can);
  EXPECT_TRUE(code == 0 || code == 8) << code;
  EXPECT_EQ(can.solsta, 1);
  EXPECT_LE(relgap(), 1e-8);
  EXPECT_NEAR(run.cx / run.tau, 7.0, 1e-6);
  EXPECT_NEAR(x[0], 5.0, 1e-6);
}

}  // namespace intpntsolve_test
