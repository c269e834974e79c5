// Whole runs of the conic interior point through the library's own seam: the
// factor object made over the scaled problem, its symbolic set-up and events,
// the module's iteration, termination test and certificate attempt. Until the
// numeric factorization is in place the dense factorization double stands in
// for it.
#include "homo/intpntseam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "homo/intpntco.h"
#include "homo/ipfac.h"
#include "intpntcoafffixture.h"
#include "math/mathenv.h"
#include "optimize/conic/canonical.h"

namespace intpntseam_test {

// A canonical problem with its arrays.
struct Problem {
  std::vector<double> c, aval, b, bnd, x, y, sp, sd, sd2, cdual;
  std::vector<int32_t> acolnz, arowidx, sta, csta;
  std::vector<int64_t> acolbeg;
  int32_t kindnum[7] = {}, kindrownum[7] = {};
  std::vector<int32_t> conebeg;
  int32_t none[8] = {}, slot[4] = {}, fixbeg[4] = {}, listbeg[4] = {};
  double par[4] = {};
  canonical can{};
  double objective() const {
    double v = 0.0;
    for (size_t j = 0; j < c.size(); ++j) v += c[j] * x[j];
    return v;
  }
};

// min x0 - x1 - 2 x2 subject to 2 x0 + 2 x1 + 2 x2 = 8 with x0 >= 0, x1 in
// [0, 2], x2 in [-1, 3]: optimum -7 at (0, 1, 3). The row is scaled by a
// power of two on the way in and back.
void linear(Problem &p) {
  p.c = {1.0, -1.0, -2.0};
  p.aval = {2.0, 2.0, 2.0};
  p.b = {8.0};
  p.bnd = {0.0, 0.0, 2.0, 1.0, 3.0};
  p.acolnz = {1, 1, 1};
  p.arowidx = {0, 0, 0};
  p.acolbeg = {0, 1, 2};
  p.sta.assign(5, 0);
  p.x.assign(3, 0.0);
  p.y.assign(1, 0.0);
  p.sp.assign(5, 0.0);
  p.sd.assign(5, 0.0);
  p.sd2.assign(5, 0.0);
  canonical &can = p.can;
  can.numrow = 1, can.numcol = 3, can.numlin1 = 1, can.numlin2 = 2, can.nnz = 3;
}

// min t + p subject to u = (3, 4), q = 1, r = 2 with (t, u) in a quadratic
// cone and (p, q, r) in a rotated cone (2 p q >= r^2): optimum 5 + 2 at
// t = 5, p = 2. Row 0 also carries r, so that column 5 lists two rows, which
// the factor's set-up may reorder.
void cones(Problem &p) {
  p.c = {1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
  // rows: u0 + r = 5, u1 = 4, q = 1, r/2 = 1
  p.aval = {1.0, 1.0, 1.0, 1.0, 0.5};
  p.arowidx = {0, 1, 2, 0, 3};
  p.acolnz = {0, 1, 1, 0, 1, 2};
  p.acolbeg = {0, 0, 1, 2, 2, 3};
  p.b = {5.0, 4.0, 1.0, 1.0};
  p.sta.assign(1, 0);
  p.csta.assign(2, 0);
  p.x.assign(6, 0.0);
  p.y.assign(4, 0.0);
  p.sp.assign(1, 0.0);
  p.sd.assign(1, 0.0);
  p.sd2.assign(1, 0.0);
  p.cdual.assign(6, 0.0);
  p.kindnum[1] = p.kindnum[2] = 1;
  p.kindrownum[1] = p.kindrownum[2] = 1;
  p.conebeg = {0, 3, 6};
  canonical &can = p.can;
  can.numrow = 4, can.numcol = 6, can.numcone = 2, can.nnz = 5;
  can.kindnum = p.kindnum, can.kindrownum = p.kindrownum, can.conebeg = p.conebeg.data();
  can.conelo = p.none, can.coneup = p.none, can.conebox = p.none, can.conefix = p.none;
  can.coneslot = p.slot, can.conefixbeg = p.fixbeg, can.conelistbeg = p.listbeg;
  can.conepar = p.par;
  can.conesta = p.csta.data(), can.conedual = p.cdual.data();
}

void wire(Problem &p) {
  canonical &can = p.can;
  can.c = p.c.data(), can.acolnz = p.acolnz.data(), can.acolbeg = p.acolbeg.data();
  can.arowidx = p.arowidx.data(), can.aval = p.aval.data(), can.b = p.b.data();
  can.bnd = p.bnd.empty() ? nullptr : p.bnd.data();
  can.x = p.x.data(), can.y = p.y.data(), can.slotprimal = p.sp.data();
  can.slotdual = p.sd.data(), can.slotdual2 = p.sd2.data(), can.slotsta = p.sta.data();
}

// Events the caller's callback received, and the code it stops at.
struct Events {
  std::vector<int32_t> seen;
  int32_t stopat = -1;
  static int32_t fn(void *h, int32_t code, intpnt_stats *) {
    auto *e = static_cast<Events *>(h);
    e->seen.push_back(code);
    return code == e->stopat ? 9 : 0;
  }
  int32_t count(int32_t code) const {
    int32_t n = 0;
    for (int32_t c : seen) n += c == code;
    return n;
  }
};

class Seam : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    buf2 = bufenv_create(sys, 64, 1);
    menv = mathenv_create(sys, buf);
    pool = cotton_create(sys, 2);
    intpnt_defaultparam(&param);
    param.loglevel = std::getenv("IPLOG") ? std::atoi(std::getenv("IPLOG")) : 0;
    if (param.loglevel > 0)
      sysenv_setmsgcallback(sys, 0, nullptr, [](void *, const char *t) { std::fputs(t, stderr); });
    hooks = intpntseam_testhooks{this, created, measured, nullptr};
    intpntseam_hooks = &hooks;
  }
  void TearDown() override {
    intpntseam_hooks = nullptr;
    intpntcoafffixture::active() = nullptr;
    cotton_destroy(&pool);
    mathenv_destroy(&menv);
    bufenv_destroy(&buf2);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  // The dense double in place of the numeric factorization and its solve.
  static void created(void *h, ipfac *f, intpntco_work *w) {
    auto *self = static_cast<Seam *>(h);
    self->made = f;
    if (!self->dense) return;
    f->ops.numfactor = intpntcoafffixture::numfactor;
    f->ops.solveconic = intpntcoafffixture::solveconic;
    self->fac.work = w;
    intpntcoafffixture::active() = &self->fac;
  }
  static void measured(void *h, intpntco_work *, intpntco_scaling *sc) {
    static_cast<Seam *>(h)->fac.sc = sc;
  }
  int32_t solve(Problem &p, Events *ev = nullptr) {
    wire(p);
    p.can.sys = sys;
    p.can.mathenv = menv;
    const intpntseam_env env{pool, buf, buf2, "seamtest"};
    return intpntseam_solve(&env, &p.can, &param, &stats, ev ? Events::fn : nullptr, ev);
  }
  sysenv *sys = nullptr;
  bufenv *buf = nullptr, *buf2 = nullptr;
  mathenv *menv = nullptr;
  cottont *pool = nullptr;
  intpnt_param param{};
  intpnt_stats stats{};
  intpntseam_testhooks hooks{};
  intpntcoafffixture::Factor fac;
  ipfac *made = nullptr;
  bool dense = true;
};

// Both problems reach their optima through the real set-up, with the dense
// double and with the factor object's own factorization, and the caller's
// problem comes back as it went in, entry order within the columns included.
TEST_F(Seam, LinearAndConicProblemsReachTheirOptima) {
  for (const bool withdouble : {true, false}) {
    SCOPED_TRACE(withdouble ? "dense double" : "factor object");
    dense = withdouble;
    struct Case {
      void (*build)(Problem &);
      double objective;
      std::vector<double> x;  // expected entries, from the first
    };
    const Case cases[] = {{linear, -7.0, {0.0, 1.0, 3.0}}, {cones, 7.0, {5.0, 3.0, 4.0, 2.0}}};
    for (const Case &k : cases) {
      Problem p;
      k.build(p);
      wire(p);
      const std::vector<double> aval = p.aval, b = p.b, c = p.c, bnd = p.bnd;
      const std::vector<int32_t> rows = p.arowidx;
      Events ev;
      const int32_t code = solve(p, &ev);
      EXPECT_EQ(code, 0);
      EXPECT_EQ(p.can.prosta, 1);
      EXPECT_EQ(p.can.solsta, 1);
      EXPECT_NEAR(p.objective(), k.objective, 1e-6);
      for (size_t j = 0; j < k.x.size(); ++j) EXPECT_NEAR(p.x[j], k.x[j], 1e-6) << j;
      EXPECT_EQ(p.aval, aval);
      EXPECT_EQ(p.arowidx, rows);
      EXPECT_EQ(p.b, b);
      EXPECT_EQ(p.c, c);
      EXPECT_EQ(p.bnd, bnd);
      // The set-up's events and one per iteration, mapped for the caller.
      EXPECT_EQ(ev.count(85), 1);
      EXPECT_EQ(ev.count(86), 1);
      EXPECT_GE(ev.count(5), 2);
      EXPECT_EQ(ev.count(6), 1);
      EXPECT_GT(stats.istat[36], 0);
      EXPECT_EQ(stats.rescode, code);
    }
  }
}

// A stop answered to the set-up's first event ends the run with that answer
// before any iteration; the factor object is gone and the problem intact.
TEST_F(Seam, StopDuringTheSetUp) {
  Problem p;
  cones(p);
  const std::vector<double> aval = p.aval, b = p.b;
  Events ev;
  ev.stopat = 85;
  EXPECT_EQ(solve(p, &ev), 9);
  ASSERT_FALSE(ev.seen.empty());
  EXPECT_EQ(ev.seen[0], 85);
  EXPECT_EQ(ev.count(5), 0);
  EXPECT_EQ(p.can.solsta, 0);
  EXPECT_EQ(p.aval, aval);
  EXPECT_EQ(p.b, b);
}

// A stop answered to an iteration event ends the loop with that answer.
TEST_F(Seam, StopDuringTheLoop) {
  Problem p;
  linear(p);
  Events ev;
  ev.stopat = 5;
  EXPECT_EQ(solve(p, &ev), 9);
  EXPECT_EQ(ev.count(5), 1);
  EXPECT_EQ(p.can.solsta, 0);
}

}  // namespace intpntseam_test
