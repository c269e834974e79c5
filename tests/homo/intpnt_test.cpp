// Settings, statistics, the event relay, the corrector rule, the problem
// scaling and the entry's codes and data restoration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "cpub/sysenv.h"
#include "homo/intpnt.h"
#include "optimize/conic/canonical.h"

namespace intpnt_test {

TEST(IntpntParam, DefaultsAndStatsReset) {
  intpnt_param p;
  std::memset(&p, 0x5a, sizeof p);
  const int32_t purify = p.purify;
  intpnt_defaultparam(&p);
  EXPECT_EQ(p.maxiter, 200);
  EXPECT_EQ(p.maxnumcor, -1);
  EXPECT_EQ(p.startpoint, 2);
  EXPECT_EQ(p.timinglevel, 0);
  EXPECT_EQ(p.scaling, 1);
  EXPECT_EQ(p.tolnearrel, 100.0);
  EXPECT_EQ(p.tolrelgap, 1e-8);
  EXPECT_EQ(p.purify, purify);  // the caller's field

  intpnt_stats s;
  std::memset(&s, 0x11, sizeof s);
  s.rescode = 8;
  for (int pass = 0; pass < 2; ++pass) {
    intpnt_initstats(&s);
    EXPECT_EQ(s.rescode, 8);
    for (int k = 0; k < 46; ++k) EXPECT_EQ(s.istat[k], 0);
    for (int k = 0; k < INTPNT_NUMTIMERS; ++k) {
      EXPECT_EQ(s.ncalls[k], 0);
      EXPECT_EQ(s.time[k], 0.0);
    }
    for (int k = 0; k < 11; ++k) EXPECT_EQ(s.ticks[k] + s.tickcount[k], 0);
    s.istat[3] = 7;
    s.time[5] = 1.5;
  }
}

TEST(IntpntParam, SlotAndTimerNames) {
  struct Case {
    bool timer;
    uint32_t k;
    const char *name;
  };
  const Case cases[] = {{true, 1, "Start"},          {true, 7, "Total"},
                        {true, 14, "Solver loging"}, {true, 66, "mul. cor."},
                        {true, 8, "8"},              {true, 36, "36"},
                        {true, 47, "47"},            {true, 67, "67"},
                        {false, 1, "# con"},         {false, 43, "# mul. cor. employed"},
                        {false, 3, "3"}};
  for (const Case &c : cases) {
    char buf[64];
    if (c.timer)
      intpnt_stats_timername(c.k, sizeof buf, buf);
    else
      intpnt_stats_slotname(c.k, sizeof buf, buf);
    EXPECT_STREQ(buf, c.name) << c.k;
  }
  char small[4];
  intpnt_stats_timername(22, sizeof small, small);  // truncated, still terminated
  EXPECT_STREQ(small, "Sol");
}

struct Recorder {
  std::vector<int32_t> codes;
  int32_t answer = 0;
};
int32_t record(void *h, int32_t code, intpnt_stats *) {
  auto *r = static_cast<Recorder *>(h);
  r->codes.push_back(code);
  return r->answer;
}

TEST(IntpntEvents, MappingAndStop) {
  const int32_t expect[] = {85, 86, 65, 2, 68, 69, 2, 72, 73, 2, 76, 2, 2, 2};
  for (uint32_t e = 0; e < 14; ++e) EXPECT_EQ(intpnt_eventcode(e), expect[e]) << e;
  EXPECT_EQ(intpnt_eventcode(static_cast<uint32_t>(-1)), 2);

  intpnt_stats st{};
  intpnt_evrec none{nullptr, nullptr, 0, &st};
  int32_t answer = 9;
  intpnt_eventcb(&none, 0, &answer);
  EXPECT_EQ(answer, 0);

  Recorder r;
  intpnt_evrec rec{&r, record, 0, &st};
  intpnt_eventcb(&rec, 4, &answer);
  EXPECT_EQ(answer, 0);
  r.answer = 77;
  intpnt_eventcb(&rec, 10, &answer);
  EXPECT_EQ(answer, 2);
  EXPECT_EQ(rec.answer, 77);
  EXPECT_EQ(r.codes, (std::vector<int32_t>{68, 76}));
}

TEST(IntpntFlops, CorrectorRule) {
  // The thresholds on multcorr / total: 10 below 0.025, 3 below 1/15, 1 below 0.15.
  struct Case {
    double M, T;
    int32_t count;
  };
  const Case cases[] = {{2.0, 100.0, 10}, {2.5, 100.0, 3}, {6.0, 100.0, 3},
                        {7.0, 100.0, 1},  {14.9, 100.0, 1}, {15.0, 100.0, 0}};
  for (const Case &c : cases) {
    intpnt_flops f{};
    f.multcorr = c.M;
    f.total = c.T;
    EXPECT_EQ(intpnt_autocorr(&f), c.count) << c.M;
  }
  EXPECT_EQ(intpnt_numcorr(5, 1, 10), 0);  // an exponential or power cone
  EXPECT_EQ(intpnt_numcorr(0, 0, 10), 0);
  EXPECT_EQ(intpnt_numcorr(-1, 0, 3), 3);

  // The model on small sizes, against the sums written out by hand.
  intpnt_flops f{};
  intpnt_flopestimate(1000.0, 100.0, 10, 27, 2, 5, 3, 2, 1, 6, &f);
  const double D = 6 * 27 + 7 * 3 + 2 - 1 + 5 * 5 + 6 + 45 * 2 + 10 * 1;
  const double I4 = D + 100 + 15 + 18 + 4 + 12 + 12 + 81 + 10 + 24 + 2 + 25 + 14 + 36 - 2;
  const double I2 = 8 + 108 + 9, I5 = (24 + 42) + 24 + (108 + 9);
  EXPECT_EQ(f.computesearch, I4);
  EXPECT_EQ(f.multcorr, I4 + I2 + I5);
  const double J = 152 + 4 + 2 + 57 + 162;
  EXPECT_EQ(f.update, std::trunc(J + 9.0 + 108 + 81 + 40 + (162 + 24 + 24 + 8 + 36 + 30) + 5 + 2 +
                                 3));
  EXPECT_EQ(f.total, 1000.0 + 11 + I2 + f.initsearch + I4 + f.update + 2 * I5);
}

// A small linear problem in the interior point's form: two rows, one
// one-sided and two two-sided linear columns and one free column.
class IntpntEntry : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    can = canonical{};
    can.sys = sys;
    can.numrow = 2;
    can.numcol = 4;
    can.numlin1 = 1;
    can.numlin2 = 2;
    c = {3.3, 0.0, -7.1, 0.4};
    acolnz = {2, 1, 2, 1};
    acolbeg = {0, 2, 3, 5};
    arowidx = {0, 1, 1, 0, 1, 0};
    aval = {0.3, 5.5, 1e3, -17.0, 1e-3, 0.7};
    b = {1.7, -2.9};
    bnd = {0.1, 3.0, -1.0, 2.5, 0.0};
    can.c = c.data();
    can.acolnz = acolnz.data();
    can.acolbeg = acolbeg.data();
    can.arowidx = arowidx.data();
    can.aval = aval.data();
    can.b = b.data();
    can.bnd = bnd.data();
    x.assign(4, 0.0);
    y.assign(2, 0.0);
    sp.assign(5, 0.0);
    sd.assign(5, 0.0);
    sd2.assign(5, 0.0);
    sta.assign(5, 9);
    can.x = x.data();
    can.y = y.data();
    can.slotprimal = sp.data();
    can.slotdual = sd.data();
    can.slotdual2 = sd2.data();
    can.slotsta = sta.data();
    intpnt_defaultparam(&param);
    stats = intpnt_stats{};
  }
  void TearDown() override { sysenv_destroy(&sys); }
  void expectdataunchanged() {
    EXPECT_EQ(std::memcmp(c.data(), c0.data(), c.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(aval.data(), aval0.data(), aval.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(b.data(), b0.data(), b.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(bnd.data(), bnd0.data(), bnd.size() * sizeof(double)), 0);
  }
  void keep() {
    c0 = c;
    aval0 = aval;
    b0 = b;
    bnd0 = bnd;
  }
  sysenv *sys = nullptr;
  canonical can{};
  intpnt_param param{};
  intpnt_stats stats{};
  std::vector<double> c, aval, b, bnd, x, y, sp, sd, sd2;
  std::vector<double> c0, aval0, b0, bnd0;
  std::vector<int32_t> acolnz, arowidx, sta;
  std::vector<int64_t> acolbeg;
};

// What the seam does, and what it saw.
struct SeamPlan {
  int32_t setupanswer = 0;
  int32_t event = -1;  // raised during the set-up when >= 0
  int32_t loopcode = 0;
  int32_t prosta = 1, solsta = 1;
  double tau = 2.0;
  int released = 0, loops = 0;
  std::vector<double> scaledaval;
};
int32_t seamsetup(void *h, canonical *can, const intpnt_param *, intpnt_evrec *rec) {
  auto *p = static_cast<SeamPlan *>(h);
  p->scaledaval.assign(can->aval, can->aval + 6);
  if (p->event >= 0) {
    int32_t answer = 0;
    intpnt_eventcb(rec, p->event, &answer);
    if (answer != 0) return answer;
  }
  return p->setupanswer;
}
int32_t seamloop(void *h, canonical *can, intpnt_param *, intpnt_stats *, intpnt_callbackfn,
                 void *, double *tau) {
  auto *p = static_cast<SeamPlan *>(h);
  ++p->loops;
  can->prosta = p->prosta;
  can->solsta = p->solsta;
  for (int32_t j = 0; j < can->numcol; ++j) can->x[j] = 4.0;
  for (int32_t i = 0; i < can->numrow; ++i) can->y[i] = 4.0;
  *tau = p->tau;
  return p->loopcode;
}
void seamrelease(void *h) { ++static_cast<SeamPlan *>(h)->released; }

TEST_F(IntpntEntry, ScalingIsPowersOfTwoAndUndoneExactly) {
  keep();
  std::vector<double> r(2), s(3);
  ASSERT_EQ(intpnt_scale(sys, &can, r.data(), s.data()), 1);
  for (double f : r) EXPECT_EQ(std::exp2(std::round(std::log2(f))), f);
  for (double f : s) EXPECT_EQ(std::exp2(std::round(std::log2(f))), f);
  EXPECT_NE(aval, aval0);
  // Row 1 ignores the lone entry 1e3 of a linear column without cost.
  EXPECT_LT(r[1], 100.0);
  EXPECT_EQ(c[3], c0[3]);  // the free column keeps its factor 1
  intpnt_unscale(&can, r.data(), s.data(), 0);
  expectdataunchanged();
}

TEST_F(IntpntEntry, CodesAndRestorationOnEveryExit) {
  keep();
  struct Case {
    int32_t scaling, setupanswer, event, cbanswer, loopcode, prosta, expect;
    bool loopruns;
  };
  const Case cases[] = {
      {1, 0, -1, 0, 0, 1, 0, true},    // solved
      {1, 0, -1, 0, 4, 1, 4, true},    // iteration limit
      {1, 1, -1, 0, 0, 1, 1, false},   // factor out of memory
      {1, 2, -1, 0, 0, 1, 6, false},   // numerical set-up failure
      {1, 5, -1, 0, 0, 1, 12, false},  // any other set-up failure
      {1, 0, 1, 33, 0, 1, 33, false},  // user stop during the set-up
      {1, 0, -1, 0, 23, 1, 23, true},  // a loop failure reaches the caller
      {0, 0, -1, 0, 0, 4, 0, true},    // no scaling, certificate
  };
  for (const Case &k : cases) {
    param.scaling = k.scaling;
    SeamPlan plan;
    plan.setupanswer = k.setupanswer;
    plan.event = k.event;
    plan.loopcode = k.loopcode;
    plan.prosta = k.prosta;
    plan.solsta = k.prosta == 4 ? 5 : 1;
    Recorder rec;
    rec.answer = k.cbanswer;
    const intpnt_seam seam{&plan, seamsetup, seamloop, seamrelease};
    const int32_t code = intpnt_solve(&can, &param, &stats, record, &rec, &seam);
    EXPECT_EQ(code, k.expect);
    EXPECT_EQ(stats.rescode, k.expect);
    EXPECT_EQ(plan.released, 1);
    EXPECT_EQ(plan.loops, k.loopruns ? 1 : 0);
    expectdataunchanged();
    if (k.scaling == 0) {
      EXPECT_EQ(plan.scaledaval, aval0);
    } else {
      EXPECT_NE(plan.scaledaval, aval0);
    }
    EXPECT_EQ(stats.istat[1], 2);
    EXPECT_EQ(stats.istat[5], 3);
    if (k.loopruns) {
      // 4 / tau (= 2) for a solution, 4 for a certificate, then unscaled.
      EXPECT_EQ(x[3], k.prosta == 4 ? 4.0 : 2.0);
      if (k.scaling == 0) {
        EXPECT_EQ(y[0], k.prosta == 4 ? 4.0 : 2.0);
      }
    } else {
      EXPECT_EQ(x[0], 0.0);
    }
  }
}

TEST_F(IntpntEntry, EmptyProblem) {
  canonical empty{};
  empty.sys = sys;
  SeamPlan plan;
  const intpnt_seam seam{&plan, seamsetup, seamloop, seamrelease};
  EXPECT_EQ(intpnt_solve(&empty, &param, &stats, nullptr, nullptr, &seam), 0);
  EXPECT_EQ(empty.prosta, 1);
  EXPECT_EQ(empty.solsta, 1);
  EXPECT_EQ(plan.loops + plan.released, 0);
  EXPECT_EQ(stats.ncalls[7], 1);
}

}  // namespace intpnt_test
