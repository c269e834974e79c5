// Settings, statistics, the event relay, the corrector rule, the problem
// scaling and the entry's codes and data restoration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "homo/intpnt.h"
#include "homo/intpntco.h"
#include "math/kosm.h"
#include "math/mathenv.h"
#include "math/spm32.h"
#include "optimize/conic/canonical.h"

namespace intpnt_test {

// Both structs are filled with a nonzero byte pattern first, so a field the function forgets to
// write shows up as junk instead of passing as a lucky zero.
TEST(IntpntParam, DefaultsAndStatsReset) {
  intpnt_param p;
  std::memset(&p, 0x5a, sizeof p);
  // Read back after the fill: intpnt_defaultparam must leave this field as it found it, so the
  // value compared later is the pattern itself.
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
  // The first pass clears the byte pattern, the second clears the 7 and 1.5 stored at the end of
  // the first. The result code set before the loop has to survive both resets.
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
  // An index with a name gives that name; an index without one gives its own number in decimal, as
  // with timer 36 and slot 3. The strings are compared exactly, spelling included.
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
  // Four bytes hold three characters and the terminator, so the longer name is cut to "Sol".
  char small[4];
  intpnt_stats_timername(22, sizeof small, small);  // truncated, still terminated
  EXPECT_STREQ(small, "Sol");
}

struct Recorder {
  std::vector<int32_t> codes;
  int32_t answer = 0;
};
// Gives the same answer to whatever event arrives, so a test sets the answer before it raises the
// event that is meant to stop.
int32_t record(void *h, int32_t code, intpnt_stats *) {
  auto *r = static_cast<Recorder *>(h);
  r->codes.push_back(code);
  return r->answer;
}

TEST(IntpntEvents, MappingAndStop) {
  // The position is the internal event and the value is the code the callback receives. Internal
  // events without a code of their own share 2, and so does the out-of-range index tried after the
  // loop.
  const int32_t expect[] = {85, 86, 65, 2, 68, 69, 2, 72, 73, 2, 76, 2, 2, 2};
  for (uint32_t e = 0; e < 14; ++e) EXPECT_EQ(intpnt_eventcode(e), expect[e]) << e;
  EXPECT_EQ(intpnt_eventcode(static_cast<uint32_t>(-1)), 2);

  intpnt_stats st{};
  // Without a callback the relay must still write its output: the 9 preset in answer has to become
  // 0, or the caller would take it for a stop.
  intpnt_evrec none{nullptr, nullptr, 0, &st};
  int32_t answer = 9;
  intpnt_eventcb(&none, 0, &answer);
  EXPECT_EQ(answer, 0);

  Recorder r;
  intpnt_evrec rec{&r, record, 0, &st};
  intpnt_eventcb(&rec, 4, &answer);
  EXPECT_EQ(answer, 0);
  r.answer = 77;
  // Two values come out of a stop. The caller of the relay gets the fixed code 2, while the
  // callback's own 77 is kept in the event record, from where the entry can return it to the user.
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
  // The comparisons are strict, so a ratio that lands on a threshold takes the smaller count: 2.5
  // / 100 gives 3, not 10, and 15 / 100 gives 0, not 1. 6 / 100 is still below 1/15, 7 / 100 is
  // above it.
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
  // A negative request, which is also the default of maxnumcor, hands the choice to the automatic
  // count in the third argument.
  EXPECT_EQ(intpnt_numcorr(-1, 0, 3), 3);

  // The model on small sizes, against the sums written out by hand.
  intpnt_flops f{};
  intpnt_flopestimate(1000.0, 100.0, 10, 27, 2, 5, 3, 2, 1, 6, &f);
  // With these sizes D is 315, I4 is 666, I2 is 125 and I5 is 207, so multcorr must be 998. The
  // terms are small whole numbers, which doubles hold exactly, so the comparisons need no
  // tolerance.
  const double D = 6 * 27 + 7 * 3 + 2 - 1 + 5 * 5 + 6 + 45 * 2 + 10 * 1;
  const double I4 = D + 100 + 15 + 18 + 4 + 12 + 12 + 81 + 10 + 24 + 2 + 25 + 14 + 36 - 2;
  const double I2 = 8 + 108 + 9, I5 = (24 + 42) + 24 + (108 + 9);
  EXPECT_EQ(f.computesearch, I4);
  EXPECT_EQ(f.multcorr, I4 + I2 + I5);
  const double J = 152 + 4 + 2 + 57 + 162;
  EXPECT_EQ(f.update, std::trunc(J + 9.0 + 108 + 81 + 40 + (162 + 24 + 24 + 8 + 36 + 30) + 5 + 2 +
                                 3));
  // J is 377 and update is 909, so total is 3125 plus initsearch. That last term is read from the
  // result itself and has no hand-written sum here.
  EXPECT_EQ(f.total, 1000.0 + 11 + I2 + f.initsearch + I4 + f.update + 2 * I5);
}

// A small linear problem in the interior point's form: two rows, one
// one-sided and two two-sided linear columns and one free column.
class IntpntEntry : public testing::Test {
 protected:
  // The canonical problem borrows the vectors' storage through raw pointers, so a test may change
  // their elements but must not resize them after this point.
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    menv = mathenv_create(sys, buf);
    can = canonical{};
    can.sys = sys;
    can.mathenv = menv;
    can.numrow = 2;
    can.numcol = 4;
    // One one-sided and two two-sided columns make 1 + 2 * 2 = 5 bound slots, the length of bnd
    // and of the slot arrays below. Column 3 follows the bounded ones and is free, so it has no
    // slot.
    can.numlin1 = 1;
    can.numlin2 = 2;
    c = {3.3, 0.0, -7.1, 0.4};
    acolnz = {2, 1, 2, 1};
    // Column j owns acolnz[j] entries from acolbeg[j] on. Column 2 has two from position 3: -17.0
    // in row 0 and 1e-3 in row 1. Column 1 has zero cost and the single entry 1e3, the case that
    // the row scaling treats apart.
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
  void TearDown() override {
    mathenv_destroy(&menv);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  void expectdataunchanged() {
    // Bytes are compared, not values, so even a zero that comes back with the other sign counts as
    // a change.
    EXPECT_EQ(std::memcmp(c.data(), c0.data(), c.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(aval.data(), aval0.data(), aval.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(b.data(), b0.data(), b.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(bnd.data(), bnd0.data(), bnd.size() * sizeof(double)), 0);
  }
  // Has to run before the problem is scaled, because scaling works in place on the arrays the
  // problem points to.
  void keep() {
    c0 = c;
    aval0 = aval;
    b0 = b;
    bnd0 = bnd;
  }
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *menv = nullptr;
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
  // The loop's record: sizes and the row store of the scaled A.
  int32_t numvar = -1, nslot = -1;
  std::vector<double> rowvals;
  intpntco_work *work = nullptr;
};
// Stands in for the factor set-up. A relayed stop takes precedence over the planned answer and is
// returned at once, as 2 rather than as the callback's own value.
int32_t seamsetup(void *h, canonical *can, const intpnt_param *, intpnt_evrec *rec) {
  auto *p = static_cast<SeamPlan *>(h);
  // The copy is taken while the entry has the problem scaled, so it shows the matrix the loop will
  // work on. The 6 is the number of entries in the fixture's matrix.
  p->scaledaval.assign(can->aval, can->aval + 6);
  if (p->event >= 0) {
    int32_t answer = 0;
    intpnt_eventcb(rec, p->event, &answer);
    if (answer != 0) return answer;
  }
  return p->setupanswer;
}
// The record is borrowed. The loop below reads it without a check, so the entry must attach it
// before it starts the loop.
void seamattach(void *h, intpntco_work *work) { static_cast<SeamPlan *>(h)->work = work; }
// Stands in for the iterations: it notes what the record holds, then leaves fixed statuses, x and
// y filled with 4.0 and the planned tau, so that the entry's own division and unscaling can be
// read off the result.
int32_t seamloop(void *h, canonical *can, intpnt_param *, intpnt_stats *, intpnt_callbackfn, void *,
                 double *tau) {
  auto *p = static_cast<SeamPlan *>(h);
  const intpntco_work *work = p->work;
  ++p->loops;
  p->numvar = work->numvar;
  p->nslot = static_cast<int32_t>(intpntco_nbz(work));
  p->rowvals.clear();
  for (int32_t i = 0; i < spmat_getnvec(work->arow); ++i)
    for (int64_t q = work->arow->ptrb[i]; q < work->arow->ptre[i]; ++q)
      p->rowvals.push_back(work->arow->val[q]);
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
  // One factor per row and one per bounded linear column; the free column has none. There is no
  // semidefinite block here, so the last two arrays are mere placeholders of length one.
  std::vector<double> r(2), s(3), bs(1);
  std::vector<int32_t> ib(1);
  ASSERT_EQ(intpnt_scale(sys, &can, r.data(), s.data(), bs.data(), ib.data()), 1);
  // A power of two changes just the exponent of a double, which is why the division can be undone
  // without rounding. Any other factor would differ from its rounded logarithm raised back.
  for (double f : r) EXPECT_EQ(std::exp2(std::round(std::log2(f))), f);
  for (double f : s) EXPECT_EQ(std::exp2(std::round(std::log2(f))), f);
  // Makes sure that something was scaled; otherwise the bitwise check after unscaling would pass
  // without testing anything.
  EXPECT_NE(aval, aval0);
  // Row 1 ignores the lone entry 1e3 of a linear column without cost.
  EXPECT_LT(r[1], 100.0);
  EXPECT_EQ(c[3], c0[3]);  // the free column keeps its factor 1
  intpnt_unscale(&can, r.data(), s.data(), bs.data(), 0);
  expectdataunchanged();
}

TEST_F(IntpntEntry, CodesAndRestorationOnEveryExit) {
  keep();
  // Set-up answers 1, 2 and 5 must come out as 1, 6 and 12. In the user stop the set-up also
  // returns 2, yet 33 is expected and not 6, so the entry has to tell a relayed stop from a
  // numerical failure.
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
  // The runs share one problem, so factors left behind by one exit would spoil the data of the
  // next as well as fail its own check.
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
    // The members are filled by position: attach stands last here although it is called before the
    // loop.
    const intpnt_seam seam{&plan, seamsetup, seamloop, seamrelease, seamattach};
    const int32_t code = intpnt_solve(&can, &param, &stats, record, &rec, &seam);
    EXPECT_EQ(code, k.expect);
    EXPECT_EQ(stats.rescode, k.expect);
    // One release is due on failed set-ups and stops too, not just after a loop.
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
      EXPECT_EQ(plan.numvar, 4);
      EXPECT_EQ(plan.nslot, 5);
      // The row store holds the problem's A as the loop sees it (scaled).
      std::vector<double> sorted = plan.rowvals, scaled = plan.scaledaval;
      // One list is in row order and the other in column order, so both are sorted and compared as
      // collections of values. The bitwise match shows that the row store was built after scaling.
      std::sort(sorted.begin(), sorted.end());
      std::sort(scaled.begin(), scaled.end());
      EXPECT_EQ(sorted, scaled);
      // 4 / tau (= 2) for a solution, 4 for a certificate, then unscaled.
      EXPECT_EQ(x[3], k.prosta == 4 ? 4.0 : 2.0);
      // With scaling on, y[0] also carries row factors, so its plain value is known just for the
      // unscaled run. x[3] above can be checked either way because the free column is not scaled.
      if (k.scaling == 0) {
        EXPECT_EQ(y[0], k.prosta == 4 ? 4.0 : 2.0);
      }
    } else {
      // Earlier cases have already written a solution into x and the test does not reset it, so
      // the zero shows that the entry clears x before it can fail.
      EXPECT_EQ(x[0], 0.0);
    }
  }
}

// The problem above with a semidefinite block of order 3 in row 1.
TEST_F(IntpntEntry, SemidefiniteScalingIsACongruenceUndoneExactly) {
  kosm *bara = kosm_create(sys, menv, 2, 1, 1, 6, 0, 0), *barc = kosm_create(sys, menv, 1, 1, 1, 6, 0, 0);
  ASSERT_TRUE(bara && barc);
  kosm_addcols(bara, 2);
  kosm_addcols(barc, 1);
  // Positions in the lower triangle of the symmetric block, deliberately not in column order:
  // (1,1) comes after (2,2). The cost block uses just the first three of them.
  const int32_t bi[5] = {0, 1, 2, 2, 1}, bj[5] = {0, 0, 1, 2, 1};
  const double av[5] = {-64.0, 3.0, 0.7, 4.0, 0.01}, cv[3] = {1.5, -0.25, 9.0};
  kosm_beginrow(bara, 3);
  kosm_appendblock(bara, 1, 5, bi, bj, av);
  kosm_endrow(bara);
  kosm_beginrow(barc, 3);
  kosm_appendblock(barc, 0, 3, bi, bj, cv);
  kosm_endrow(barc);
  // The problem borrows this array, the two stores and the vectors below; they are locals, so it
  // must not be used with them once the test returns.
  int32_t dim[1] = {3};
  can.numbar = 1;
  can.bardim = dim;
  can.bara = bara;
  can.barc = barc;
  std::vector<double> barx = {2.0, 0.5, -1.0, 3.0, 0.25, 5.0}, bars = barx;
  can.barx = barx.data();
  can.bars = bars.data();
  // Multiplies the stored blocks by a fixed matrix to get one number per row, a fingerprint that
  // shows a change of the entries without reading the store's layout.
  auto products = [&](kosm *k, const std::vector<double> &X, int n) {
    std::vector<double> y(n, 0.0);
    kosm_multrans(k, y.data(), X.data(), 0.0, 1.0);
    return y;
  };
  const std::vector<double> a0 = products(bara, barx, 2), c0 = products(barc, barx, 1);
  keep();
  std::vector<double> r(2), s(3);
  int64_t ni = 0;
  // The call returns the length needed for the doubles and writes the one for the integers to ni,
  // so it has to come before ib is allocated.
  std::vector<double> bs(static_cast<size_t>(intpnt_barscalesize(&can, &ni)));
  std::vector<int32_t> ib(static_cast<size_t>(ni));
  ASSERT_EQ(intpnt_scale(sys, &can, r.data(), s.data(), bs.data(), ib.data()), 1);
  // The block's largest entry sets row 1 (the power of two above it). After
  // the row scaling no diagonal exceeds 1, so the congruence factors are 1.
  EXPECT_EQ(r[1], 128.0);
  EXPECT_EQ((std::vector<double>(bs.begin(), bs.begin() + 3)), (std::vector<double>{1.0, 1.0, 1.0}));
  // Taken while the scaling is in force. Row 1 was divided by 128, so multiplying its product by
  // 128 must give back the old one exactly. The cost block has no row factor and congruence
  // factors of 1, so its product must not move at all.
  const std::vector<double> as = products(bara, barx, 2), cs = products(barc, barx, 1);
  EXPECT_EQ(as[1] * 128.0, a0[1]);
  intpnt_unscale(&can, r.data(), s.data(), bs.data(), 1);
  expectdataunchanged();
  // The blocks are back bit for bit.
  EXPECT_EQ(products(bara, barx, 2), a0);
  EXPECT_EQ(products(barc, barx, 1), c0);
  EXPECT_EQ(cs, c0);
  kosm_free(&bara);
  kosm_free(&barc);
}

TEST_F(IntpntEntry, EmptyProblem) {
  canonical empty{};
  empty.sys = sys;
  SeamPlan plan;
  const intpnt_seam seam{&plan, seamsetup, seamloop, seamrelease, seamattach};
  // With no rows and no columns the entry reports an optimal end without touching the seam, and a
  // null callback is accepted. Timer 7, the one named "Total", must still count the call.
  EXPECT_EQ(intpnt_solve(&empty, &param, &stats, nullptr, nullptr, &seam), 0);
  EXPECT_EQ(empty.prosta, 1);
  EXPECT_EQ(empty.solsta, 1);
  EXPECT_EQ(plan.loops + plan.released, 0);
  EXPECT_EQ(stats.ncalls[7], 1);
}


// A canonical problem with every kind of cone member: linear columns 0 (one
// bound) and 1 (two); a plain Q cone 2..4; a Q cone 5..8 with a bounded
// head, a ranged member 6 and a fixed last member; a rotated cone 9..12 with
// a fixed first member and a bounded member 11; an exponential cone 13..15
// (13 fixed, 15 ranged, 14 bounded below); a power cone 16..18 (17 bounded
// above).
class IntpntWork : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    menv = mathenv_create(sys, buf);
    intpnt_defaultparam(&param);
    can.sys = sys;
    can.mathenv = menv;
    can.numrow = 2;
    can.numcol = 19;
    can.numcone = 5;
    can.numlin1 = 1;
    can.numlin2 = 1;
    can.numconelo = 3;
    can.numconeup = 1;
    can.numconebox = 2;
    can.numconefix = 3;
    can.kindnum = kindnum;
    can.kindrownum = kindrownum;
    can.conebeg = conebeg;
    can.conelo = lo;
    can.coneup = up;
    can.conebox = box;
    can.conefix = fix;
    can.coneslot = slot;
    can.conefixbeg = fixbeg;
    can.fixcol = fixcol;
    can.conelistbeg = listbeg;
    can.conelist = list;
    can.conepar = par;
    acolnz.assign(19, 1);
    for (int j : {8, 9, 13}) acolnz[j] = 0;  // fixed members stay out of A
    acolbeg.assign(19, 0);
    // The step adds column j's count before j moves on, so q is where the next column starts. An
    // entry's value is 1 + j and its row is the parity of j, which lets the tests recognise a
    // column from its entry alone.
    for (int j = 0, q = 0; j < 19; q += acolnz[j], ++j) {
      acolbeg[j] = q;
      if (acolnz[j]) {
        rows.push_back(j % 2);
        vals.push_back(1.0 + j);
      }
    }
    can.nnz = static_cast<int64_t>(vals.size());
    // The pointers are taken after the loop because push_back may move the storage of rows and
    // vals.
    can.acolnz = acolnz.data();
    can.acolbeg = acolbeg.data();
    can.arowidx = rows.data();
    can.aval = vals.data();
  }
  void TearDown() override {
    // The work store is freed while its environment still exists. The low-rank test has already
    // freed it by then, so a second call on an emptied store has to be harmless.
    intpnt_freework(sys, &store);
    mathenv_destroy(&menv);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *menv = nullptr;
  intpnt_param param{};
  intpnt_stats stats{};
  canonical can{};
  intpntco_work work{};
  intpnt_workstore store{};
  int32_t kindnum[7] = {0, 2, 1, 1, 1, 0, 0};
  int32_t kindrownum[7] = {0, 1, 0, 0, 0, 0, 0};
  int32_t conebeg[6] = {2, 5, 9, 13, 16, 19};
  // Two counts per cone in this array and the three below. For the quadratic cones the first is
  // for the leading member and the second for the rest: lo[2] is the bounded head 5, lo[5] is
  // member 11. The exponential and power cones use the first place and name the members in list.
  int32_t lo[10] = {0, 0, 1, 0, 0, 1, 1, 0, 0, 0};
  int32_t up[10] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  int32_t box[10] = {0, 0, 0, 1, 0, 0, 1, 0, 0, 0};
  int32_t fix[10] = {0, 0, 0, 1, 1, 0, 1, 0, 0, 0};
  // First bound slot of each cone. The linear columns take slots 0 to 2; cone 1 has one lower
  // bound and one range, so slots 3 to 5, and cone 2 starts at 6.
  int32_t slot[5] = {3, 3, 6, 7, 10};
  int32_t fixbeg[5] = {0, 0, 1, 2, 3};
  int32_t fixcol[3] = {8, 9, 13};
  // The exponential cone's members start at 0 in list and the power cone's at 3. The order there
  // is fixed, ranged, then bounded below (13, 15, 14), which is why column 15 gets its slots
  // before column 14.
  int32_t listbeg[5] = {0, 0, 0, 0, 3};
  int32_t list[4] = {13, 15, 14, 17};
  double par[5] = {0, 0, 0, 0, 0.3};
  std::vector<int32_t> acolnz, rows;
  std::vector<int64_t> acolbeg;
  std::vector<double> vals;
};

TEST_F(IntpntWork, BoundSlotsMapOntoTheirColumns) {
  ASSERT_EQ(intpnt_fillwork(&can, &param, &stats, &work, &store), 0);
  EXPECT_EQ(intpntco_nbz(&work), conic_numslot(&can));
  EXPECT_EQ(intpntco_ks(&work), 2);
  EXPECT_EQ(work.conestart[0], 2u);
  EXPECT_EQ(work.conestart[5], 19u);
  EXPECT_EQ(work.conesplit[1], 1);
  EXPECT_EQ(work.qscalehist[0][0][3], 1);  // the plain Q cone of dimension 3
  EXPECT_EQ(work.qscalehist[1][0][4], 1);  // the bounded Q cone of dimension 4
  EXPECT_EQ(work.qscalehist[1][1][4], 1);
  EXPECT_EQ(work.numfxli, 3);
  EXPECT_EQ(work.conepowparam[4], 0.3);
  // Slot -> (column, sign): a lower bound pairs with -1, an upper with +1.
  const int32_t col[11] = {0, 1, 1, 5, 6, 6, 11, 15, 15, 14, 17};
  // A ranged column has two neighbouring slots, lower before upper: slots 4 and 5 both lead to
  // column 6, with -1 and +1.
  const double sign[11] = {-1, -1, 1, -1, -1, 1, -1, -1, 1, -1, 1};
  // Probes the map with one unit vector per slot. For slot 5, x[6] must be 1 and the other 18
  // entries 0, so a slot that reaches a wrong or additional column is caught.
  for (int p = 0; p < 11; ++p) {
    std::vector<double> z(11, 0.0), x(19, 0.0);
    z[p] = 1.0;
    intpntco_mapvars(&work, z.data(), x.data(), 1, 1.0);
    for (int j = 0; j < 19; ++j) EXPECT_EQ(x[j], j == col[p] ? sign[p] : 0.0) << p << " " << j;
  }
  // A by rows: row r holds the columns of parity r.
  ASSERT_EQ(spmat_getnvec(work.arow), 2);
  for (int32_t r = 0; r < 2; ++r)
    for (int64_t q = work.arow->ptrb[r]; q < work.arow->ptre[r]; ++q) {
      EXPECT_EQ(work.arow->sub[q] % 2, r);
      EXPECT_EQ(work.arow->val[q], 1.0 + work.arow->sub[q]);
    }
}

TEST_F(IntpntWork, LowRankStructureOfEveryConeCase) {
  using Cols = std::vector<std::vector<int32_t>>;
  // The rotated cone: fixed first member with a bounded member (two columns
  // over the members after the first), or with nothing else (a two-sided term).
  for (const bool term : {false, true}) {
    // lo[5] counts the rotated cone's bounded members after the first. Clearing it leaves just the
    // fixed first member, and it is not restored, so the pass with term false has to come first.
    if (term) lo[5] = 0;
    ASSERT_EQ(intpnt_fillwork(&can, &param, &stats, &work, &store), 0);
    intpnt_lowrank lr{};
    ASSERT_EQ(intpnt_lowrank_setup(&work, &lr), 0);
    Cols cols;
    for (int32_t j = 0; j < spm32_getncol(lr.lrv); ++j) {
      const int32_t *sub = spm32_getcolsub(lr.lrv, j);
      cols.emplace_back(sub, sub + spm32_getcolnnz(lr.lrv, j));
    }
    // The fixed members 8 and 9 appear in no column: cone 5..8 contributes 5, 6, 7 and the rotated
    // cone 10, 11, 12. In the pass with term true the rotated cone leaves this matrix and gets one
    // column in lrv2 instead.
    Cols expect = {{2, 3, 4}, {2}, {5, 6, 7}, {5, 6, 7}};
    if (!term) expect.insert(expect.end(), {{10, 11, 12}, {10, 11, 12}});
    expect.insert(expect.end(), {{13}, {14, 15}, {14, 15}, {16, 17, 18}, {16, 17, 18}, {16, 17, 18}});
    EXPECT_EQ(cols, expect) << term;
    ASSERT_EQ(spm32_getncol(lr.lrv2), term ? 1 : 0);
    if (term) {
      const int32_t *sub = spm32_getcolsub(lr.lrv2, 0);
      EXPECT_EQ(std::vector<int32_t>(sub, sub + spm32_getcolnnz(lr.lrv2, 0)),
                (std::vector<int32_t>{10, 11, 12}));
      ASSERT_EQ(spm32_getcolnnz(lr.lrw2, 0), 1);
      EXPECT_EQ(spm32_getcolsub(lr.lrw2, 0)[0], 10);
    }
    const size_t ncol = cols.size();
    // The last six columns, three from the exponential and three from the power cone, are the kept
    // ones: 6 to 11 of 12, or 4 to 9 of 10 with the term. Adding 6 to j avoids an unsigned
    // subtraction.
    for (size_t j = 0; j < ncol; ++j) EXPECT_EQ(lr.groupkeep[j], j + 6 >= ncol ? 1 : 0) << j;
    for (int32_t j = 0; j < 19; ++j) EXPECT_EQ(lr.active[j], j >= 13 ? 0 : 1) << j;
    EXPECT_EQ(lr.hist1[8], 1);   // plain Q of dimension 3
    EXPECT_EQ(lr.hist2[9], 1);   // bounded Q of dimension 4
    EXPECT_EQ(lr.hist2[14], 1);  // R of dimension 4
    // Both are released inside the loop, since the next pass fills the same work record and store
    // again.
    intpnt_lowrank_free(sys, &lr);
    intpnt_freework(sys, &store);
  }
}

TEST(IntpntLowRank, PowerConeOfFourMembersIsRefused) {
  intpntco_work w{};
  uint32_t starts[2] = {0, 4};
  int32_t zeros[2] = {};
  w.numvar = 4;
  w.numcone = 1;
  // Index 4 is the power cone's kind, as in kindnum above; the single cone spans variables 0 to 3.
  // The refusal must leave lrv null, so the test has nothing to free.
  w.conecounts[4] = 1;
  w.conestart = starts;
  w.conefixflags = zeros;
  intpnt_lowrank lr{};
  EXPECT_EQ(intpnt_lowrank_setup(&w, &lr), 2);
  EXPECT_EQ(lr.lrv, nullptr);
}

using IntpntWorkDeathTest = IntpntWork;
// The alias gives the same fixture a suite name ending in DeathTest, which GoogleTest runs ahead
// of the ordinary suites.
TEST_F(IntpntWorkDeathTest, FixedMemberInsideAIsRejected) {
  // Columns 8 and 9 are empty, so acolbeg is 8 for columns 8, 9 and 10 alike. The entry now
  // counted for column 8 is the one stored at position 8, with value 11, so the index stays in
  // range and just the rule on fixed members is broken.
  acolnz[8] = 1;  // the fixed member 8 gets column 9's entry
  // The call runs in a child process, so the abort does not end the test program; the empty
  // pattern accepts whatever message is printed.
  EXPECT_DEATH(intpnt_fillwork(&can, &param, &stats, &work, &store), "");
}

}  // namespace intpnt_test
