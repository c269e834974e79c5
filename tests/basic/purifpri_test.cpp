#include "basic/purifpri.h"

#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bitest.h"
#include "cpub/spmat.h"
#include "lpstdform.h"
#include "lu/ludat.h"
#include "math/mathenv.h"

namespace purifpri_test {

using bitest::Problem;

// A start basis in near-triangular form with nsb superbasic columns:
// basic column j has a dominant entry on row j and one on row j + 1 (a
// chain of column singletons), the first few also entries among the first
// rows (a block that is not triangular). Superbasic columns touch rows
// drawn toward the end of the chain, so that they become ready in batches.
// Costs are A'y: every feasible point of the face is optimal. With gap,
// the chain breaks after every gap rows and each superbasic column stays
// within one piece: the basis falls apart into independent blocks.
Problem chain(int32_t m, int32_t nsb, uint32_t seed, int32_t gap = 0, double skew = 3.0) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  Problem lp;
  lp.m = m;
  const int32_t head = 12;
  std::uniform_int_distribution<int32_t> headrow(0, head - 1);
  for (int32_t j = 0; j < m; ++j) {
    lpstdform::Col col{{j, 4.0 + u01(gen)}};
    const bool link = gap == 0 || (j + 1) % gap != 0;
    if (j + 1 < m && link) col.push_back({j + 1, u01(gen) - 0.5});
    if (j < head) {
      const int32_t i = headrow(gen);
      const bool near = gap == 0 || i / gap == j / gap;
      if (i != j && i != j + 1 && near) col.push_back({i, u01(gen) - 0.5});
    }
    lp.cols.push_back(col);
  }
  for (int32_t t = 0; t < nsb; ++t) {
    lpstdform::Col col;
    const int32_t cnt = 1 + t % 3;
    for (int32_t s = 0; s < cnt; ++s) {
      int32_t i = m - 1 - static_cast<int32_t>(std::pow(u01(gen), skew) * (m - 1));
      if (gap > 0 && s > 0) i = std::min(m - 1, col[0].first / gap * gap + i % gap);
      if (std::none_of(col.begin(), col.end(), [i](const auto &e) { return e.first == i; }))
        col.push_back({i, u01(gen) - 0.5});
    }
    lp.cols.push_back(col);
  }
  const int32_t n = lp.n();
  lp.y.resize(m);
  for (double &v : lp.y) v = 2.0 * u01(gen) - 1.0;
  for (int32_t j = 0; j < n; ++j) {
    const bool basic = j < m;
    const bool boxed = j % 4 != 3;
    const double l = -1.0 + (j % 2);
    // Basic values close to a bound, so that many steps end in a pivot.
    const double x = basic ? l + 0.02 + 0.2 * u01(gen) : l + 0.2 + 0.6 * u01(gen);
    lp.bkx.push_back(boxed ? KVR_BK_RA : KVR_BK_LO);
    lp.blx.push_back(l);
    lp.bux.push_back(boxed ? l + 1.0 : 0.0);
    lp.x.push_back(x);
    lp.iskx.push_back(basic ? KVR_SK_BAS : KVR_SK_SUPBAS);
    lp.c.push_back(lp.dot(j, lp.y));
  }
  lp.b.assign(m, 0.0);
  for (int32_t j = 0; j < n; ++j)
    for (const auto &[i, a] : lp.cols[j]) lp.b[i] += a * lp.x[j];
  return lp;
}

// One run of the phase on the chain's start basis.
struct Outcome {
  purif_info info{};
  std::vector<int32_t> oskx;
  std::vector<double> xx;
  std::vector<purif_bas> basis;
  std::string log;
};

void capture(void *h, const char *text) { static_cast<std::string *>(h)->append(text); }

Outcome phase(sysenv *sys, const Problem &lp, int32_t sweepmin, int32_t reflimit = 0) {
  const int32_t m = lp.m, n = lp.n();
  Outcome run;
  sysenv_setmsgcallback(sys, 0, &run.log, capture);
  lpstdform::Lp s;
  s.m = m;
  s.cols = lp.cols;
  mathenv *menv = mathenv_create(sys, nullptr);
  spmat *acol = lpstdform::store(sys, menv, s, false), *arow = lpstdform::store(sys, menv, s, true);
  lu *o = nullptr;
  EXPECT_EQ(ludat_create(sys, m, m, &o), 0);
  if (reflimit > 0) ludat_setrefactorlimit(o, 1, reflimit);
  purif_param param{};
  purif_defaultparam(&param);
  param.mode = 1;
  param.loglevel = 4;  // the block sections show in the log
  param.logfreq = 0;
  param.tolx = param.tols = 1e-9;
  run.basis.resize(m);
  for (int32_t k = 0; k < m; ++k) run.basis[k] = {PURIF_VT_COL, k};
  run.oskx = lp.iskx;
  run.xx = lp.x;
  std::vector<double> xb(m, 0.0);
  std::vector<int32_t> bkc(m, KVR_BK_FX);
  int64_t wi = 0, wd = 0;
  purifpri_worksize(m, n, &wi, &wd);
  std::vector<int32_t> iw(wi);
  std::vector<double> dw(wd);
  purifpri_optimize(0.0, sys, &param, m, n, lp.c.data(), arow, acol, bkc.data(), lp.b.data(),
                    lp.b.data(), lp.bkx.data(), lp.blx.data(), lp.bux.data(), nullptr,
                    lp.iskx.data(), run.basis.data(), nullptr, run.oskx.data(), nullptr,
                    run.xx.data(), xb.data(), o, &run.info, nullptr, nullptr, wi, iw.data(), wd,
                    dw.data(), sweepmin);
  ludat_free(&o);
  spmat_free(&acol);
  spmat_free(&arow);
  mathenv_destroy(&menv);
  sysenv_setmsgcallback(sys, 0, nullptr, bitest::tostderr);
  return run;
}

class Purifpri : public testing::Test {
 protected:
  void SetUp() override { sys_ = bitest::makesys(); }
  void TearDown() override { sysenv_destroy(&sys_); }
  sysenv *sys_ = nullptr;
};

// Maximum matching of the listed columns into the rows marked in inrow
// (augmenting paths; small cases only).
int32_t matching(const std::vector<lpstdform::Col> &cols, const std::vector<int32_t> &list,
                 const std::vector<bool> &inrow) {
  std::vector<int32_t> mate(inrow.size(), -1);
  const std::function<bool(int32_t, std::vector<bool> &)> grow = [&](int32_t c,
                                                                      std::vector<bool> &seen) {
    for (const auto &[i, a] : cols[c]) {
      if (!inrow[i] || seen[i]) continue;
      seen[i] = true;
      if (mate[i] < 0 || grow(mate[i], seen)) {
        mate[i] = c;
        return true;
      }
    }
    return false;
  };
  int32_t size = 0;
  for (const int32_t c : list) {
    std::vector<bool> seen(inrow.size(), false);
    size += grow(c, seen);
  }
  return size;
}

// Small random bases of artificials and columns with a few superbasic
// columns, against a reference built from the definitions: the rows no
// artificial and no superbasic touches, the basic columns matched in every
// maximum matching into them (these cover their rows for sure), and the rows
// the other columns and the superbasics touch stay.
TEST_F(Purifpri, BasisPermShedsTheRowsCoveredAlone) {
  std::mt19937 gen(5u);
  int32_t shed = 0, kept = 0;
  for (int32_t trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    const int32_t m = 2 + static_cast<int32_t>(gen() % 9);
    std::vector<lpstdform::Col> cols;
    std::vector<purif_bas> basis(m);
    std::vector<int32_t> rows(m);
    for (int32_t i = 0; i < m; ++i) rows[i] = i;
    std::shuffle(rows.begin(), rows.end(), gen);
    const auto randcol = [&](int32_t len) {
      lpstdform::Col col;
      for (int32_t t = 0; t < len; ++t) {
        const int32_t i = static_cast<int32_t>(gen() % m);
        if (std::none_of(col.begin(), col.end(), [i](const auto &e) { return e.first == i; }))
          col.push_back({i, 1.0 + t});
      }
      return col;
    };
    std::vector<int32_t> basic;
    for (int32_t k = 0; k < m; ++k) {
      if (gen() % 4 == 0) {
        basis[k] = {PURIF_VT_ART, rows[k]};  // the unit column of a row, anywhere
      } else {
        basis[k] = {PURIF_VT_COL, static_cast<int32_t>(cols.size())};
        basic.push_back(basis[k].j);
        cols.push_back(randcol(1 + static_cast<int32_t>(gen() % 3)));
      }
    }
    std::vector<int32_t> sbcols;
    for (int32_t t = static_cast<int32_t>(gen() % 3); t > 0; --t) {
      sbcols.push_back(static_cast<int32_t>(cols.size()));
      cols.push_back(randcol(1 + static_cast<int32_t>(gen() % 2)));
    }
    const int32_t n = static_cast<int32_t>(cols.size());
    std::vector<int32_t> oskx(n, KVR_SK_BAS);
    for (const int32_t j : sbcols) oskx[j] = KVR_SK_SUPBAS;

    // Reference.
    std::vector<bool> touched(m, false);
    for (const purif_bas &b : basis)
      if (b.vt == PURIF_VT_ART) touched[b.j] = true;
    for (const int32_t j : sbcols)
      for (const auto &[i, a] : cols[j]) touched[i] = true;
    std::vector<bool> zero(m);
    for (int32_t i = 0; i < m; ++i) zero[i] = !touched[i];
    const int32_t size = matching(cols, basic, zero);
    std::vector<bool> sure(n, false), stay(m, false);
    for (const int32_t j : basic) {
      std::vector<int32_t> others;
      for (const int32_t o : basic)
        if (o != j) others.push_back(o);
      sure[j] = matching(cols, others, zero) < size;
    }
    for (const int32_t j : sbcols)
      for (const auto &[i, a] : cols[j]) stay[i] = true;
    for (const int32_t j : basic)
      if (!sure[j])
        for (const auto &[i, a] : cols[j]) stay[i] = true;
    int32_t nstay = 0, covers = 0;
    for (int32_t i = 0; i < m; ++i) nstay += stay[i];
    for (const purif_bas &b : basis)
      covers += b.vt == PURIF_VT_ART ? !stay[b.j] : sure[b.j];
    const bool sheds = covers == m - nstay;

    lpstdform::Lp lp;
    lp.m = m;
    lp.cols = cols;
    mathenv *menv = mathenv_create(sys_, nullptr);
    spmat *acol = lpstdform::store(sys_, menv, lp, false);
    std::vector<int32_t> iinv(m), inew(m), iw(purifpri_permworksize(m));
    for (int32_t i = 0; i < m; ++i) iinv[i] = inew[i] = i;
    std::vector<double> xb(m);
    for (int32_t k = 0; k < m; ++k) xb[k] = 10.0 * basis[k].vt + basis[k].j;
    std::vector<purif_bas> out = basis;
    int32_t nrowc = m;
    purifpri_basisperm(sys_, &nrowc, iinv.data(), inew.data(), 0, nullptr,
                       static_cast<int32_t>(sbcols.size()), sbcols.data(), acol, out.data(),
                       xb.data(), oskx.data(), static_cast<int64_t>(iw.size()), iw.data());
    spmat_free(&acol);
    mathenv_destroy(&menv);

    for (int32_t k = 0; k < m; ++k) {
      ASSERT_EQ(inew[iinv[k]], k);
      EXPECT_EQ(xb[k], 10.0 * out[k].vt + out[k].j);  // xb travels with its entry
    }
    if (!sheds) {
      ++kept;
      EXPECT_EQ(nrowc, m);
      for (int32_t k = 0; k < m; ++k) {
        EXPECT_EQ(iinv[k], k);
        EXPECT_EQ(out[k].vt, basis[k].vt);
        EXPECT_EQ(out[k].j, basis[k].j);
      }
      continue;
    }
    shed += nrowc < m;
    ASSERT_EQ(nrowc, nstay);
    std::vector<std::pair<int32_t, int32_t>> before, after;
    for (int32_t k = 0; k < m; ++k) {
      before.push_back({basis[k].vt, basis[k].j});
      after.push_back({out[k].vt, out[k].j});
    }
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
    for (int32_t k = 0; k < m; ++k) {
      const int32_t p = iinv[k];
      EXPECT_EQ(stay[p], k < nrowc) << "row " << p;
      const purif_bas &b = out[p];
      const bool cover = b.vt == PURIF_VT_ART ? !stay[b.j] : sure[b.j];
      EXPECT_EQ(cover, k >= nrowc) << "place " << k;
      // A front entry touches no shed row.
      if (k < nrowc && b.vt == PURIF_VT_COL) {
        for (const auto &[i, a] : cols[b.j]) EXPECT_TRUE(stay[i]) << "column " << b.j;
      }
    }
  }
  // The table covers both outcomes.
  EXPECT_GT(shed, 50);
  EXPECT_GT(kept, 50);
}

// From 1000 superbasics on, batches pivot on triangular front blocks of the
// basis; below, the whole basis. Either way every bounded superbasic ends
// on a bound or in the basis, the point stays feasible with A x = b, and the
// objective of the optimal face is kept.
TEST_F(Purifpri, ManySuperbasicsPivotInBlocksToTheSameResult) {
  const int32_t m = 1300;
  struct Case {
    int32_t nsb, gap;
    double skew;
  };
  for (const Case k : {Case{999, 0, 3.0}, Case{1000, 0, 3.0}, Case{2600, 0, 3.0},
                       Case{2600, 50, 3.0}, Case{2600, 0, 1.0}}) {
    const int32_t nsb = k.nsb;
    SCOPED_TRACE(testing::Message() << "superbasics " << nsb << " gap " << k.gap << " skew "
                                    << k.skew);
    const Problem lp = chain(m, nsb, 7u + nsb, k.gap, k.skew);
    // A low refactorization limit makes the loops refactor their blocks.
    const Outcome blocks = phase(sys_, lp, PURIFPRI_SWEEPMIN, 5);
    const Outcome whole = phase(sys_, lp, INT32_MAX, 5);
    EXPECT_EQ(blocks.log.find("Decompose") != std::string::npos, nsb >= 1000);
    EXPECT_EQ(whole.log.find("Decompose"), std::string::npos);
    // A broken chain splits its swept blocks into pieces factored apart.
    int32_t most = 0;
    for (size_t at = blocks.log.find("num. blks:"); at != std::string::npos;
         at = blocks.log.find("num. blks:", at + 1))
      most = std::max(most, std::atoi(blocks.log.c_str() + at + 10));
    if (k.gap > 0) {
      EXPECT_GT(most, 1);
    }
    if (nsb < 1000) {
      EXPECT_EQ(blocks.xx, whole.xx);
    }
    const double obj = bitest::objective(lp, lp.x);
    for (const Outcome *r : {&blocks, &whole}) {
      EXPECT_EQ(r->info.resp, 0);
      EXPECT_EQ(r->info.prosta, 0);
      EXPECT_EQ(r->info.prnum, 0);
      EXPECT_LE(r->info.prresmax, 1e-9);
      int32_t nbas = 0;
      for (int32_t j = 0; j < lp.n(); ++j) {
        EXPECT_NE(r->oskx[j], KVR_SK_SUPBAS) << j;
        nbas += r->oskx[j] == KVR_SK_BAS;
        EXPECT_GE(r->xx[j], lp.blx[j] - 1e-9) << j;
        if (lp.bkx[j] == KVR_BK_RA) {
          EXPECT_LE(r->xx[j], lp.bux[j] + 1e-9) << j;
        }
        if (r->oskx[j] == KVR_SK_LOW) {
          EXPECT_NEAR(r->xx[j], lp.blx[j], 1e-9) << j;
        }
        if (r->oskx[j] == KVR_SK_UPR) {
          EXPECT_NEAR(r->xx[j], lp.bux[j], 1e-9) << j;
        }
      }
      int32_t nart = 0;
      for (const purif_bas &b : r->basis) nart += b.vt == PURIF_VT_ART;
      EXPECT_EQ(nbas + nart, m);
      std::vector<double> res(lp.b);
      for (int32_t j = 0; j < lp.n(); ++j)
        for (const auto &[i, a] : lp.cols[j]) res[i] -= a * r->xx[j];
      for (double v : res) EXPECT_NEAR(v, 0.0, 1e-8);
      EXPECT_NEAR(bitest::objective(lp, r->xx), obj, 1e-8 * (1.0 + std::fabs(obj)));
    }
  }
}

// Through the driver: an interior point of an optimal face with well over
// a thousand superbasics after the crash becomes an optimal basis without
// the clean step.
TEST_F(Purifpri, DriverWithManySuperbasicsEndsOptimal) {
  const Problem lp = bitest::face(300, 1500, 200, 11u);
  bitest::Solve run(sys_, lp);
  run.param.mode = 1;
  run.go();
  EXPECT_EQ(run.info.resp, 0);
  EXPECT_EQ(run.info.solsta, KVR_SOL_STA_OPTIMAL);
  EXPECT_LE(run.info.prmax, run.param.tolx);
  run.checkoptimal(1e-7);
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(), PURIF_EV_CLEANSTART), 0);
}

}  // namespace purifpri_test
