// CBF writer: byte-exact files for the layouts that matter, refusals, and a
// random conic task that reads back, through gzip, as an equivalent problem.
#include "api/kovrawcbf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "api/kovracbf.h"
#include "conictask.h"
#include "cpub/fdio.h"
#include "cpub/gio.h"
#include "cpub/zio.h"

namespace kovrawcbf_test {

using conictask::TaskFixture;

// Bytes written, or a refusal after limit bytes.
struct sink : KVR::IO::AbstractWriter {
  explicit sink(sysenv *e, uint64_t limit = UINT64_MAX) : AbstractWriter(e), limit(limit) {}
  uint64_t rawwrite(const void *d, uint64_t n) override {
    // The check is made on the whole chunk: one that would cross the limit is dropped entirely and
    // 0 is returned, so out may end up shorter than limit but never holds part of a chunk.
    if (out.size() + n > limit) return 0;
    out.append(static_cast<const char *>(d), n);
    return n;
  }
  void dispose() override {}
  uint64_t limit;
  std::string out;
};

class CbfWriteTest : public TaskFixture {
 protected:
  // Each call starts from an empty sink, and the bytes come back even when an error is expected. A
  // test can therefore compare a refused write with the empty string to show that nothing was
  // emitted before the refusal.
  std::string write(kvrtask_t t, KVRrescode_enum expect = KVR_RES_OK) {
    sink s(t->sys);
    EXPECT_EQ(kovrawcbf_writestream(t, &s), expect);
    return s.out;
  }
  void vars(int32_t n) {
    ASSERT_EQ(KVR_appendvars(task, n), KVR_RES_OK);
    // Freeing every variable keeps bound rows out of the expected text, so a test sees only the
    // bounds it sets itself afterwards.
    for (int32_t j = 0; j < n; ++j) KVR_putvarbound(task, j, KVR_BK_FR, 0, 0);
  }
  // n AFEs, row t the variable first + t.
  void identity(int64_t afe, int32_t first, int32_t n) {
    // Appending adds the new AFEs at the end, so afe has to equal the number of AFEs already in
    // the task for the rows below to land on them. With n = 0 nothing is added.
    KVR_appendafes(task, n);
    const double one = 1;
    for (int32_t t = 0; t < n; ++t) {
      int32_t j = first + t;
      KVR_putafefrow(task, afe + t, 1, &j, &one);
    }
  }
};

TEST_F(CbfWriteTest, EmptyTask) {
  EXPECT_EQ(write(task), "VER\n3\n\nOBJSENSE\nMIN\n\n\n\n");
}

// The task is 1 <= x0 + x1 <= 4. The slack s becomes variable 2: row 0 is x0 + x1 - s = 0 in L=,
// and rows 1 and 2 are 1 - s and s - 4, both in L-. That explains the three -1, -1, 1 entries in
// column 2 and the constants 1 and -4.
TEST_F(CbfWriteTest, RangedConstraintGetsASlackAndTwoRows) {
  vars(2);
  KVR_appendcons(task, 1);
  KVR_putaij(task, 0, 0, 1);
  KVR_putaij(task, 0, 1, 1);
  KVR_putconbound(task, 0, KVR_BK_RA, 1, 4);
  // A conic constraint of dimension 0 owns no row and gets no line.
  int64_t dom = 0;
  KVR_appendrzerodomain(task, 0, &dom);
  ASSERT_EQ(KVR_appendacc(task, dom, 0, nullptr, nullptr), KVR_RES_OK);
  EXPECT_EQ(write(task),
            "VER\n3\n\nOBJSENSE\nMIN\n\nVAR\n3 1\nF 3\n\n\nCON\n3 2\nL= 1\nL- 2\n\n\n"
            "ACOORD\n5\n0 0 1\n0 1 1\n0 2 -1\n1 2 -1\n2 2 1\n\nBCOORD\n2\n1 1\n2 -4\n\n");
}

// Variables 0 and 1 have lower bound 0, which L+ 2 expresses directly. The other three are
// declared free: x3 >= 2 becomes the row x3 - 2, and -3 <= x4 <= 5 becomes x4 + 3 and x4 - 5.
// Lower bounds come before upper ones, so the first two rows share one L+ block.
TEST_F(CbfWriteTest, VariableBoundsTheirConesCannotHoldBecomeRows) {
  vars(5);
  KVR_putvarbound(task, 0, KVR_BK_LO, 0, 0);
  KVR_putvarbound(task, 1, KVR_BK_LO, 0, 0);
  KVR_putvarbound(task, 3, KVR_BK_LO, 2, 0);
  KVR_putvarbound(task, 4, KVR_BK_RA, -3, 5);
  KVR_putcj(task, 3, 1.5);
  KVR_putcfix(task, 1e-5);
  KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE);
  KVR_putvartype(task, 2, KVR_VAR_TYPE_INT);
  EXPECT_EQ(write(task),
            "VER\n3\n\nOBJSENSE\nMAX\n\nVAR\n5 2\nL+ 2\nF 3\n\nINT\n1\n2\n\n\n"
            "CON\n3 2\nL+ 2\nL- 1\n\nOBJACOORD\n1\n3 1.5\n\nOBJBCOORD\n1e-05\n\n"
            "ACOORD\n3\n0 3 1\n1 4 1\n2 4 1\n\nBCOORD\n3\n0 -2\n1 3\n2 -5\n\n");
}

// Three svec elements describe a 2 by 2 matrix. The off-diagonal one, AFE 1, is divided by the
// square root of 2 on its way to the file: 2 gives 1.414213562373095 and 0.5 gives
// 0.35355339059327373. The diagonal constants stay 0.5.
TEST_F(CbfWriteTest, PsdConstraintWithConstants) {
  vars(1);
  identity(0, 0, 0);
  KVR_appendafes(task, 3);
  const int32_t j = 0;
  const double two = 2;
  KVR_putafefrow(task, 1, 1, &j, &two);
  for (int64_t a = 0; a < 3; ++a) KVR_putafeg(task, a, 0.5);
  int64_t dom = 0;
  KVR_appendsvecpsdconedomain(task, 3, &dom);
  KVR_appendaccseq(task, dom, 3, 0, nullptr);
  EXPECT_EQ(write(task),
            "VER\n3\n\nOBJSENSE\nMIN\n\nVAR\n1 1\nF 1\n\nPSDCON\n1\n2\n\n\n"
            "HCOORD\n1\n0 0 1 0 1.414213562373095\n\n"
            "DCOORD\n3\n0 0 0 0.5\n0 1 0 0.35355339059327373\n0 1 1 0.5\n");
}

TEST_F(CbfWriteTest, PowerAndGeometricMeanDomains) {
  vars(3);
  identity(0, 0, 3);
  int64_t dom = 0;
  const double a[] = {1, 2}, b[] = {0.5};
  KVR_appendprimalpowerconedomain(task, 3, 2, a, &dom);  // listed though unused
  KVR_appendprimalgeomeanconedomain(task, 3, &dom);      // makes the file version 4
  // The last append leaves dom at the dual power domain, which is the one the constraint below
  // uses. Its parameters are the first entry of POW*CONES, hence the name @0:POW* in CON.
  KVR_appenddualpowerconedomain(task, 3, 1, b, &dom);
  KVR_appendaccseq(task, dom, 3, 0, nullptr);
  EXPECT_EQ(write(task),
            "VER\n4\n#NOTE: V4 is experimental.\nPOWCONES\n1 2\n2\n1\n2\n\n"
            "POW*CONES\n1 1\n1\n0.5\n\nOBJSENSE\nMIN\n\nVAR\n3 1\nF 3\n\n\n"
            "CON\n3 1\n@0:POW* 3\n\n\nACOORD\n3\n0 0 1\n1 1 1\n2 2 1\n\n");
}

TEST_F(CbfWriteTest, RefusalsAndFailedWrites) {
  vars(1);
  KVR_putqobjij(task, 0, 0, 1);
  // Reports from the setup are dropped so that the size check counts what this one write reports.
  rep.clear();
  EXPECT_EQ(write(task, KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_NONLINEAR), "");
  EXPECT_EQ(rep.codes.size(), 1u);
  KVR_putintparam(task, KVR_IPAR_WRITE_IGNORE_INCOMPATIBLE_ITEMS, 1);
  // With the parameter set, the same task is written as if it had no quadratic term: a single free
  // variable and no trace of the objective.
  EXPECT_EQ(write(task), "VER\n3\n\nOBJSENSE\nMIN\n\nVAR\n1 1\nF 1\n\n\n\n");
  // Four bytes are fewer than the file needs, so some chunk must be refused whatever sizes the
  // writer uses. The error must then be reported once as well as returned.
  sink s(task->sys, 4);
  rep.clear();
  EXPECT_EQ(kovrawcbf_writestream(task, &s), KVR_RES_ERR_FILE_WRITE);
  EXPECT_EQ(rep.codes, std::vector<KVRrescode_enum>{KVR_RES_ERR_FILE_WRITE});
}

// ---- a random conic task and its read-back ----

struct row {
  int32_t type;
  double value;
};

// Gives the affine value, constant g included, not just the product. The nonzero count is fetched
// first to size the buffers. Semidefinite terms are not evaluated; they are left to the snapshot
// comparison at the end of the round trip.
double dot(kvrtask_t t, int64_t afe, const std::vector<double> &x) {
  int32_t nz = 0;
  KVR_getafefrownumnz(t, afe, &nz);
  std::vector<int32_t> j(nz);
  std::vector<double> v(nz);
  KVR_getafefrow(t, afe, &nz, j.data(), v.data());
  double s = 0, g = 0;
  for (int32_t k = 0; k < nz; ++k) s += v[k] * x[j[k]];
  KVR_getafeg(t, afe, &g);
  return s + g;
}

// Values of the elements of ACC i at x.
void accrows(kvrtask_t t, int64_t i, const std::vector<double> &x, std::vector<row> *out) {
  int64_t n = 0, dom = 0;
  int32_t type = 0;
  KVR_getaccn(t, i, &n);
  KVR_getaccdomain(t, i, &dom);
  KVR_getdomaintype(t, dom, &type);
  std::vector<int64_t> afe(n);
  std::vector<double> b(n);
  KVR_getaccafeidxlist(t, i, afe.data());
  KVR_getaccb(t, i, b.data());
  // Subtracting b makes the result independent of how a constant is split between g and b, so two
  // tasks that store it differently still compare equal.
  for (int64_t e = 0; e < n; ++e) out->push_back({type, dot(t, afe[e], x) - b[e]});
}

// The linear part of a constraint at x, without its bounds. Semidefinite terms are left out here
// too.
double rowvalue(kvrtask_t t, int32_t i, const std::vector<double> &x) {
  int32_t nz = 0;
  KVR_getarownumnz(t, i, &nz);
  std::vector<int32_t> j(nz);
  std::vector<double> v(nz);
  KVR_getarow(t, i, &nz, j.data(), v.data());
  double s = 0;
  for (int32_t k = 0; k < nz; ++k) s += v[k] * x[j[k]];
  return s;
}

void buildrandom(kvrtask_t t, std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(-2, 2);
  auto pick = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  // Gives exact zeros about a third of the time, since zero bounds and constants take other paths
  // in the writer. Other results are multiples of 1/8 shifted by 0.1, for example 0.3 becomes 0.25
  // + 0.1 = 0.35; the shift means they can never be zero.
  auto val = [&] { return pick(0.3) ? 0.0 : std::round(u(rng) * 8) / 8 + 0.1; };
  const int32_t numvar = 8, numcon = 6;
  KVR_appendvars(t, numvar);
  const int32_t keys[] = {KVR_BK_LO, KVR_BK_UP, KVR_BK_FX, KVR_BK_FR, KVR_BK_RA};
  for (int32_t j = 0; j < numvar; ++j) {
    double lo = val(), up = lo + std::fabs(val());
    KVR_putvarbound(t, j, keys[(j + rng()) % 5], lo, up);
    KVR_putcj(t, j, val());
  }
  KVR_putcfix(t, 1.5);
  KVR_putobjsense(t, KVR_OBJECTIVE_SENSE_MAXIMIZE);
  KVR_putvartype(t, 1, KVR_VAR_TYPE_INT);
  KVR_appendcons(t, numcon);
  // Six constraints over five keys give LO, UP, FX, FR, RA, LO. Each kind therefore occurs in
  // every round, and constraint 4 is the one that needs a slack.
  for (int32_t i = 0; i < numcon; ++i) {
    double lo = val(), up = lo + std::fabs(val());
    KVR_putconbound(t, i, keys[i % 5], lo, up);
    for (int32_t j = 0; j < numvar; ++j)
      if (pick(0.4)) KVR_putaij(t, i, j, u(rng));
  }
  int32_t dim = 2;
  KVR_appendbarvars(t, 1, &dim);
  const int32_t bj[] = {0, 0}, bk[] = {0, 1}, bl[] = {0, 0}, bi[] = {0, 0};
  const double bv[] = {1.5, -0.25};
  KVR_putbarcblocktriplet(t, 2, bj, bk, bl, bv);
  KVR_putbarablocktriplet(t, 2, bi, bj, bk, bl, bv);

  std::vector<int64_t> doms;
  int64_t d = 0;
  const double alpha[] = {0.3, 0.7}, beta[] = {2.0};
  // The first semidefinite domain stands between scalar cones on purpose of order: its elements
  // come after all scalar rows in the file, which the reordering in the test below has to
  // reproduce.
  KVR_appendquadraticconedomain(t, 3, &d), doms.push_back(d);
  KVR_appendsvecpsdconedomain(t, 3, &d), doms.push_back(d);
  KVR_appendrquadraticconedomain(t, 3, &d), doms.push_back(d);
  KVR_appendprimalexpconedomain(t, &d), doms.push_back(d);
  KVR_appenddualexpconedomain(t, &d), doms.push_back(d);
  KVR_appendprimalpowerconedomain(t, 3, 2, alpha, &d), doms.push_back(d);
  KVR_appenddualpowerconedomain(t, 3, 1, beta, &d), doms.push_back(d);
  KVR_appendprimalgeomeanconedomain(t, 3, &d), doms.push_back(d);
  KVR_appenddualgeomeanconedomain(t, 3, &d), doms.push_back(d);
  KVR_appendrplusdomain(t, 2, &d), doms.push_back(d);
  KVR_appendsvecpsdconedomain(t, 6, &d), doms.push_back(d);
  // First AFE of the next block. Each domain gets its own n consecutive AFEs, as KVR_appendaccseq
  // takes them, so afe must advance by n after each constraint.
  int64_t afe = 0;
  for (int64_t dm : doms) {
    int64_t n = 0;
    KVR_getdomainn(t, dm, &n);
    KVR_appendafes(t, n);
    std::vector<double> b(n);
    for (int64_t e = 0; e < n; ++e) {
      std::vector<int32_t> j;
      std::vector<double> v;
      for (int32_t k = 0; k < numvar; ++k)
        if (pick(0.3)) j.push_back(k), v.push_back(u(rng));
      KVR_putafefrow(t, afe + e, static_cast<int32_t>(j.size()), j.data(), v.data());
      KVR_putafeg(t, afe + e, val());
      b[e] = val();
    }
    KVR_appendaccseq(t, dm, n, afe, b.data());
    afe += n;
  }
  // A semidefinite term in an element of the quadratic cone.
  const int64_t fa[] = {1};
  const int32_t fj[] = {0}, fk[] = {1}, fl[] = {0};
  const double fv[] = {0.75};
  KVR_putafebarfblocktriplet(t, 1, fa, fj, fk, fl, fv);
}

TEST_F(CbfWriteTest, RandomConicTaskReadsBackThroughCompressedFiles) {
  // One engine serves all rounds, so the tasks differ between rounds while the fixed seed repeats
  // the same engine sequence on each run.
  std::mt19937 rng(7);
  for (int round = 0; round < 4; ++round) {
    kvrtask_t a = nullptr, b = nullptr, c = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &a), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &b), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &c), KVR_RES_OK);
    buildrandom(a, rng);

    // Through a .cbf.gz file, then .cbf.zst and plain files.
    const std::string path = testing::TempDir() + "kovrawcbf_test.cbf" +
                             (round == 0 ? ".gz" : round == 1 ? ".zst" : "");
    {
      KVR::IO::FileWriter f(a->sys, path.c_str(), false);
      // The compressors are declared after f and hold a pointer to it, so they are destroyed
      // before it. They stay empty in the rounds that write a plain file.
      std::optional<KVR::IO::GZipWriter> gz;
      std::optional<KVR::IO::ZSTDWriter> zs;
      KVR::IO::AbstractWriter *w = &f;
      if (round == 0) w = &gz.emplace(&f, 6);
      if (round == 1) w = &zs.emplace(&f, 3);
      ASSERT_EQ(kovrawcbf_writestream(a, w), KVR_RES_OK);
      // The outermost writer is closed first, because a compressor still has its final bytes to
      // pass to f. Only then may f be closed; in the plain rounds w is f itself and is closed
      // once.
      w->close();
      if (w != &f) f.close();
    }
    {
      KVR::IO::FileReader f(b->sys, path.c_str());
      std::optional<KVR::IO::GZipReader> gz;
      std::optional<KVR::IO::ZSTDReader> zs;
      KVR::IO::AbstractReader *r = &f;
      if (round == 0) r = &gz.emplace(&f);
      if (round == 1) r = &zs.emplace(&f);
      ASSERT_EQ(kovracbf_readstream(b, r), KVR_RES_OK);
    }
    std::remove(path.c_str());

    int32_t numvar = 0, numcon = 0, numvarb = 0;
    KVR_getnumvar(a, &numvar);
    KVR_getnumcon(a, &numcon);
    KVR_getnumvar(b, &numvarb);
    std::vector<int32_t> ranged;
    for (int32_t i = 0; i < numcon; ++i) {
      int32_t bk;
      double l, u;
      KVR_getconbound(a, i, &bk, &l, &u);
      if (bk == KVR_BK_RA) ranged.push_back(i);
    }
    // Each ranged constraint adds one variable after the original ones. Here that is 8 + 1 = 9.
    ASSERT_EQ(numvarb, numvar + static_cast<int32_t>(ranged.size()));

    std::uniform_real_distribution<double> ux(-3, 3);
    for (int point = 0; point < 5; ++point) {
      // The point need not be feasible. What is compared is the value of each affine expression,
      // and that is defined everywhere.
      std::vector<double> x(numvar);
      for (double &v : x) v = ux(rng);
      std::vector<double> xb = x;  // slacks take their constraint's value
      for (int32_t i : ranged) xb.push_back(rowvalue(a, i, x));

      // The rows of the file, from the task as posed.
      std::vector<row> want;
      // The order of want must match the file: constraint rows, scalar conic rows, slack bounds,
      // variable bounds, semidefinite elements. k counts the ranged constraints met so far and so
      // picks the slack that belongs to this one.
      for (int32_t i = 0, k = 0; i < numcon; ++i) {
        int32_t bk;
        double l, u, v = rowvalue(a, i, x);
        KVR_getconbound(a, i, &bk, &l, &u);
        if (bk == KVR_BK_LO) want.push_back({KVR_DOMAIN_RPLUS, v - l});
        if (bk == KVR_BK_UP) want.push_back({KVR_DOMAIN_RMINUS, v - u});
        if (bk == KVR_BK_FX) want.push_back({KVR_DOMAIN_RZERO, v - l});
        if (bk == KVR_BK_FR) want.push_back({KVR_DOMAIN_R, v});
        if (bk == KVR_BK_RA) want.push_back({KVR_DOMAIN_RZERO, v - xb[numvar + k++]});
      }
      int64_t numacc = 0;
      KVR_getnumacc(a, &numacc);
      std::vector<row> psd;
      for (int64_t i = 0; i < numacc; ++i) {
        std::vector<row> r;
        accrows(a, i, x, &r);
        for (const row &e : r) (e.type == KVR_DOMAIN_SVEC_PSD_CONE ? psd : want).push_back(e);
      }
      // Two rows per slack, lower side first, both in the nonpositive cone. This is the L- 2 block
      // of the ranged constraint test.
      for (size_t k = 0; k < ranged.size(); ++k) {
        int32_t bk;
        double l, u, s = xb[numvar + k];
        KVR_getconbound(a, ranged[k], &bk, &l, &u);
        want.push_back({KVR_DOMAIN_RMINUS, l - s});
        want.push_back({KVR_DOMAIN_RMINUS, s - u});
      }
      // The passes give all lower bounds, then all upper bounds, then all fixed values. A zero
      // bound yields no row because the variable's own cone holds it: a range from 0 to 2.1 adds a
      // row in pass 1 but none in pass 0.
      for (int pass = 0; pass < 3; ++pass)
        for (int32_t j = 0; j < numvar; ++j) {
          int32_t bk;
          double l, u;
          KVR_getvarbound(a, j, &bk, &l, &u);
          if (pass == 0 && l != 0 && (bk == KVR_BK_LO || bk == KVR_BK_RA))
            want.push_back({KVR_DOMAIN_RPLUS, x[j] - l});
          if (pass == 1 && u != 0 && (bk == KVR_BK_UP || bk == KVR_BK_RA))
            want.push_back({KVR_DOMAIN_RMINUS, x[j] - u});
          if (pass == 2 && l != 0 && bk == KVR_BK_FX) want.push_back({KVR_DOMAIN_RZERO, x[j] - l});
        }
      want.insert(want.end(), psd.begin(), psd.end());

      std::vector<row> got;
      int64_t numaccb = 0;
      KVR_getnumacc(b, &numaccb);
      for (int64_t i = 0; i < numaccb; ++i) accrows(b, i, xb, &got);
      // A fatal check, since the loop below indexes want by the size of got.
      ASSERT_EQ(got.size(), want.size());
      for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].type, want[k].type) << k;
        // The tolerance is relative, with a floor of 1e-12 for values near zero. Exact equality
        // would be too strict, as scaling by the square root of 2 and a different order of
        // summation both round.
        EXPECT_NEAR(got[k].value, want[k].value, 1e-12 * (1 + std::fabs(want[k].value))) << k;
      }
    }

    // Objective, sense, integrality.
    std::vector<double> ca(numvar), cb(numvarb);
    double fa = 0, fb = 0;
    KVR_getcslice(a, 0, numvar, ca.data());
    KVR_getcslice(b, 0, numvarb, cb.data());
    KVR_getcfix(a, &fa);
    KVR_getcfix(b, &fb);
    // Costs and the fixed term are compared exactly, so their decimal text has to give back the
    // same double.
    EXPECT_EQ(fa, fb);
    for (int32_t j = 0; j < numvar; ++j) EXPECT_EQ(ca[j], cb[j]);
    int32_t sense = -1, type = -1;
    KVR_getobjsense(b, &sense);
    KVR_getvartype(b, 1, &type);
    EXPECT_EQ(sense, KVR_OBJECTIVE_SENSE_MAXIMIZE);
    EXPECT_EQ(type, KVR_VAR_TYPE_INT);

    // The read-back task writes a file that reads back into the same task,
    // semidefinite terms included.
    sink again(b->sys);
    // This compares b with c rather than with a, because the first trip has already turned ranges
    // and bounds into slacks and conic rows. From then on the form should be stable.
    ASSERT_EQ(kovrawcbf_writestream(b, &again), KVR_RES_OK);
    KVR::IO::StringReader raw(again.out, c->sys);
    ASSERT_EQ(kovracbf_readstream(c, &raw), KVR_RES_OK);
    // A constant -0 (an upper bound 0 of a ranged constraint) is not
    // written again; the zero's sign is all that may differ.
    auto plainzero = [](std::string s) {
      // Only a token that is exactly -0 loses its sign: the character after it must be a space, a
      // newline or the end. A value such as -0.5 is left alone.
      for (size_t i = s.find(" -0"); i != std::string::npos; i = s.find(" -0", i + 1))
        if (i + 3 == s.size() || s[i + 3] == ' ' || s[i + 3] == '\n') s.erase(i + 1, 1);
      return s;
    };
    EXPECT_EQ(plainzero(conictask::snapshot(b, true)), plainzero(conictask::snapshot(c, true)));

    KVR_deletetask(&a);
    KVR_deletetask(&b);
    KVR_deletetask(&c);
  }
}

}  // namespace kovrawcbf_test
