// The LP flow's standard form: built in place in the problem's matrix and
// undone by the back-mapping, the crossed-range check, and the products and
// objectives over the problem record.
#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "optimize/optdat.h"
#include "optimize/optext.h"
#include "optimize/optslv.h"
#include "optimize/opttask.h"
#include "optlp.h"

namespace optdatform_test {

using prtest::kInf;

// The primal form: the free choice could take the dual of these.
optslv_param defaults() {
  optslv_param p{};
  opttask_defaultparam(&p);
  p.solveform = KVR_SOLVE_PRIMAL;
  return p;
}

// Every bound key on rows and variables, objective terms on three rows (one
// of them free):
//   x0 >= 0, x1 <= 4, x2 = 1, x3 free, x4 in [-1, 2];
//   x0 + x1 + x3 >= 1, x0 - x1 + x4 <= 3, x0 + x2 + x3 = 4, x3 - x4 free,
//   -2 <= x1 + x4 <= 5.
prtest::Lp allkeys() {
  prtest::Lp lp(5, 5);
  lp.col(0, 0, kInf);
  lp.col(1, -kInf, 4);
  lp.col(2, 1, 1);
  lp.col(4, -1, 2);
  lp.cx = {2, 1, 0, -1, 2};
  lp.cfix = 0.5;
  const double a[5][5] = {{1, 1, 0, 1, 0}, {1, -1, 0, 0, 1}, {1, 0, 1, 1, 0}, {0, 0, 0, 1, -1},
                          {0, 1, 0, 0, 1}};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) lp.at(i, j) = a[i][j];
  lp.row(0, 1, kInf);
  lp.row(1, -kInf, 3);
  lp.row(2, 4, 4);
  lp.row(4, -2, 5);
  lp.cc = {0.5, 0, -1, 2, 0.25};
  return lp;
}

// The standard-form point of a point xx of the problem: shifted, flipped and
// with the slacks of the inequality rows (in row order after the kept
// variables).
std::vector<double> standardpoint(const prtest::Lp &lp, const odat *od,
                                  const std::vector<double> &xx) {
  std::vector<double> x(od->rnumvar, 0.0);
  auto fromupper = [](double l, double u) { return std::fabs(u) < std::fabs(l); };
  for (int j = 0; j < lp.n; ++j) {
    const int32_t s = od->varmap[j];
    if (s >= od->numvarkept) continue;
    switch (lp.bkx[j]) {
      case KVR_BK_LO: x[s] = xx[j] - lp.blx[j]; break;
      case KVR_BK_UP: x[s] = lp.bux[j] - xx[j]; break;
      case KVR_BK_RA:
        x[s] = fromupper(lp.blx[j], lp.bux[j]) ? lp.bux[j] - xx[j] : xx[j] - lp.blx[j];
        break;
      default: x[s] = xx[j];
    }
  }
  const std::vector<double> xc = lp.activity(xx);
  int32_t s = od->numvarkept;
  for (int i = 0; i < lp.m; ++i) {
    switch (lp.bkc[i]) {
      case KVR_BK_LO: x[s++] = xc[i] - lp.blc[i]; break;
      case KVR_BK_UP: x[s++] = lp.buc[i] - xc[i]; break;
      case KVR_BK_RA:
        x[s++] = fromupper(lp.blc[i], lp.buc[i]) ? lp.buc[i] - xc[i] : xc[i] - lp.blc[i];
        break;
      default: break;
    }
  }
  return x;
}

// The form holds the problem: the same feasible set (A x = b and the bounds
// of the blocks) and the same objective at every point, and the back-mapping
// gives the point back and leaves the matrices exactly as they were.
TEST(OptdatForm, AllKeysRoundTrip) {
  prtest::Env env;
  const prtest::Lp lp = allkeys();
  optlp::Task task(env, lp);
  optlp::Sol sol(lp.m, lp.n);
  const optlp::Image acol0 = optlp::image(task.t->acol), arow0 = optlp::image(task.t->arow);
  const optslv_param param = defaults();
  odat *od = nullptr;
  ASSERT_EQ(optdat_create(&param, task.t, &sol.r, nullptr, &od), 0);
  EXPECT_EQ(od->rnumcon, 4);
  EXPECT_EQ(od->numvarkept, 4);
  EXPECT_EQ(od->rnumvar, 7);
  EXPECT_EQ(od->nblo, 6);
  EXPECT_EQ(od->nbup, 2);
  EXPECT_EQ(od->nfr, 1);
  std::vector<int32_t> cols(od->varidx, od->varidx + od->rnumvar);
  std::sort(cols.begin(), cols.end());
  for (int32_t k = 0; k < od->rnumvar; ++k) EXPECT_EQ(cols[k], k);
  for (int32_t s = od->numvarkept; s < od->rnumvar; ++s) {
    ASSERT_EQ(od->acol->ptre[s] - od->acol->ptrb[s], 1);
    EXPECT_EQ(std::fabs(od->acol->val[od->acol->ptrb[s]]), 1.0);
  }
  EXPECT_EQ(optlp::image(od->arow).vecs.size(), 4u);
  // The free row's dual is fixed at -cc; the fixed items are decided.
  EXPECT_EQ(sol.s.y[3], -2.0);
  EXPECT_EQ(sol.s.skc[3], KVR_SK_SUPBAS);
  EXPECT_EQ(sol.s.skc[2], KVR_SK_FIX);
  EXPECT_EQ(sol.s.skx[2], KVR_SK_FIX);

  const std::vector<std::vector<double>> points = {
      {0, -1, 1, 3, -1}, {8, 4, 1, -5, -1}, {1.5, 0.25, 1, 1.5, 0.5}};
  for (const auto &xx : points) {
    const std::vector<double> x = standardpoint(lp, od, xx);
    std::vector<double> ax(od->rnumcon, 0.0);
    double obj = od->cfix;
    for (int32_t j = 0; j < od->rnumvar; ++j) {
      spmat_axpyvec(od->acol, j, ax.data(), x[j]);
      obj += od->c[j] * x[j];
    }
    for (int32_t r = 0; r < od->rnumcon; ++r) EXPECT_NEAR(ax[r], od->b[r], 1e-12) << r;
    EXPECT_NEAR(obj, lp.primalobj(xx), 1e-12);
    for (int32_t k = 0; k < od->nbup; ++k) {
      const int32_t v = od->varidx[od->nblo - od->nbup + k];
      EXPECT_LE(x[v], od->bu[k] + 1e-12);
    }
    for (int32_t k = 0; k < od->nblo; ++k) EXPECT_GE(x[od->varidx[k]], -1e-12);
  }

  // Back: the first point, keys away from the bounds.
  const std::vector<double> xx = points[0], x = standardpoint(lp, od, xx);
  std::copy(x.begin(), x.end(), od->x);
  std::fill(od->skx, od->skx + od->rnumvar, 2);
  std::fill(od->skz, od->skz + od->nbup, 2);
  sol.r.prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
  ASSERT_EQ(optdat_getsolution(task.t, od, &sol.r, nullptr, 0, nullptr), 0);
  const std::vector<double> xc = lp.activity(xx);
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(sol.s.xx[j], xx[j], 1e-12) << j;
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(sol.s.xc[i], xc[i], 1e-12) << i;
  EXPECT_TRUE(optlp::image(task.t->acol) == acol0);
  EXPECT_TRUE(optlp::image(task.t->arow) == arow0);
  for (int32_t j = 0; j < lp.n; ++j) EXPECT_EQ(od->varinv[od->varmap[j]], j);
  for (int32_t i = 0; i < lp.m; ++i) EXPECT_EQ(od->coninv[od->conmap[i]], i);
  optdat_free(&od);
  EXPECT_EQ(od, nullptr);
}

// One ranged variable or row: the side it is measured from (the one smaller
// in magnitude), the flip, the range of its position, and the way back.
TEST(OptdatForm, RangedItems) {
  struct Case {
    double lo, up;
    bool row, fromupper;
    double coef;  // of the variable's column or the row's slack
  };
  const Case cases[] = {{-5, 2, false, true, -1}, {2, 5, false, false, 1},
                        {-10, 1, true, true, 1}, {1, 10, true, false, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << " " << c.up << (c.row ? " row" : " variable"));
    prtest::Env env;
    prtest::Lp lp(1, 1);
    lp.at(0, 0) = 1;
    lp.cx[0] = 1;
    if (c.row)
      lp.row(0, c.lo, c.up), lp.col(0, -kInf, kInf);
    else
      lp.col(0, c.lo, c.up), lp.row(0, 0, 0);
    optlp::Task task(env, lp);
    optlp::Sol sol(1, 1);
    const optslv_param param = defaults();
    odat *od = nullptr;
    ASSERT_EQ(optdat_create(&param, task.t, &sol.r, nullptr, &od), 0);
    ASSERT_EQ(od->nbup, 1);
    EXPECT_EQ(od->bu[0], c.up - c.lo);
    const int32_t v = od->varidx[od->nblo - 1];
    EXPECT_EQ(od->acol->val[od->acol->ptrb[v]], c.coef);
    if (!c.row) {
      EXPECT_EQ(od->c[v], c.coef);
    }
    // The position 1 above its standard bound 0, and at that bound.
    od->x[v] = 1;
    od->skx[v] = 3;
    od->skz[0] = 2;
    sol.r.prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
    ASSERT_EQ(optdat_getsolution(task.t, od, &sol.r, nullptr, 0, nullptr), 0);
    const double value = c.fromupper ? c.up - 1 : c.lo + 1;
    const int32_t key = c.fromupper ? KVR_SK_UPR : KVR_SK_LOW;
    EXPECT_EQ(c.row ? sol.s.xc[0] : sol.s.xx[0], value);
    EXPECT_EQ(c.row ? sol.s.skc[0] : sol.s.skx[0], key);
    optdat_free(&od);
  }
}

// A ranged position at both of its bounds takes the key of the bound with
// the larger dual.
TEST(OptdatForm, BothBoundsOfAZeroRange) {
  for (const double zu : {1.0, 2.0}) {
    prtest::Env env;
    prtest::Lp lp(1, 1);
    lp.at(0, 0) = 1;
    lp.col(0, 0, 1);
    lp.row(0, 0, 0);
    optlp::Task task(env, lp);
    optlp::Sol sol(1, 1);
    const optslv_param param = defaults();
    odat *od = nullptr;
    ASSERT_EQ(optdat_create(&param, task.t, &sol.r, nullptr, &od), 0);
    od->skx[0] = 3;
    od->skz[0] = 3;
    od->z[0] = 1.5;
    od->zu[0] = zu;
    sol.r.prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
    ASSERT_EQ(optdat_getsolution(task.t, od, &sol.r, nullptr, 0, nullptr), 0);
    EXPECT_EQ(sol.s.skx[0], zu < 1.5 ? KVR_SK_LOW : KVR_SK_UPR);
    optdat_free(&od);
  }
}

// Free rows leave the form, numbered after the kept rows: those with an
// objective term up from the kept ones, the others down from the end; with
// every row free nothing is left.
TEST(OptdatForm, FreeRows) {
  prtest::Env env;
  prtest::Lp lp(4, 2);
  lp.at(0, 0) = lp.at(1, 1) = lp.at(2, 0) = lp.at(3, 1) = 1;
  lp.col(0, 0, kInf);
  lp.col(1, 0, kInf);
  lp.row(1, 0, 0);
  lp.cc = {0, 0, 3, 0};
  {
    optlp::Task task(env, lp);
    optlp::Sol sol(4, 2);
    const optslv_param param = defaults();
    odat *od = nullptr;
    ASSERT_EQ(optdat_create(&param, task.t, &sol.r, nullptr, &od), 0);
    EXPECT_EQ(od->rnumcon, 1);
    EXPECT_EQ(std::vector<int32_t>(od->conmap, od->conmap + 4), (std::vector<int32_t>{3, 0, 1, 2}));
    EXPECT_EQ(sol.s.y[2], -3.0);
    // The free row's objective term moves onto the variables in it.
    EXPECT_EQ(od->c[od->varmap[0]], 3.0);
    ASSERT_EQ(optdat_getsolution(task.t, od, nullptr, nullptr, 0, nullptr), 0);
    optdat_free(&od);
  }
  lp.row(1, -kInf, kInf);
  optlp::Task task(env, lp);
  optlp::Sol sol(4, 2);
  const optslv_param param = defaults();
  odat *od = nullptr;
  ASSERT_EQ(optdat_create(&param, task.t, &sol.r, nullptr, &od), 0);
  EXPECT_EQ(od->rnumcon, 0);
  EXPECT_EQ(od->rnumvar, 2);
  sol.r.prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
  od->x[0] = 2;
  od->x[1] = 5;
  ASSERT_EQ(optdat_getsolution(task.t, od, &sol.r, nullptr, 0, nullptr), 0);
  EXPECT_EQ(sol.s.xc, (std::vector<double>{2, 5, 2, 5}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sol.s.skc[i], KVR_SK_SUPBAS);
  optdat_free(&od);
}

// The back-mapping of a certificate leaves the bounds out of the primal
// values, and a fixed variable gets its reduced cost split by sign.
TEST(OptdatForm, CertificateScaleAndFixedDuals) {
  prtest::Env env;
  prtest::Lp lp(1, 2);
  lp.at(0, 0) = 1;
  lp.at(0, 1) = 3;
  lp.col(0, 3, kInf);
  lp.col(1, 2, 2);
  lp.cx = {0, 1};
  lp.row(0, 0, 0);
  for (const int32_t prosta : {KVR_PRO_STA_PRIM_AND_DUAL_FEAS, KVR_PRO_STA_PRIM_INFEAS}) {
    optlp::Task task(env, lp);
    optlp::Sol sol(1, 2);
    const optslv_param param = defaults();
    odat *od = nullptr;
    ASSERT_EQ(optdat_create(&param, task.t, &sol.r, nullptr, &od), 0);
    od->x[0] = 0.5;
    od->y[0] = 1;
    sol.r.prosta = prosta;
    ASSERT_EQ(optdat_getsolution(task.t, od, &sol.r, nullptr, 0, nullptr), 0);
    const bool cert = prosta == KVR_PRO_STA_PRIM_INFEAS;
    EXPECT_EQ(sol.s.xx[0], cert ? 0.5 : 3.5);
    EXPECT_EQ(sol.s.xx[1], cert ? 0.0 : 2.0);
    // d = c f - a'y: 1 - 3 = -2 for the solution, -3 for the certificate.
    EXPECT_EQ(sol.s.slx[1], 0.0);
    EXPECT_EQ(sol.s.sux[1], cert ? 3.0 : 2.0);
    optdat_free(&od);
  }
}

// Inverted ranges beyond the tolerance make a certificate with the keys of
// every other item completed; a range inverted by exactly the tolerance is
// no inversion.
TEST(OptdatForm, CrossedRanges) {
  const double tol = 1e-8;
  for (const double gap : {tol, 2 * tol}) {
    SCOPED_TRACE(gap);
    prtest::Lp lp(3, 3);
    lp.row(0, 1, 1 - gap);
    lp.row(1, 2, 2);
    lp.row(2, -kInf, 0);
    lp.col(0, 1, 1);
    lp.col(1, 0, kInf);
    prtest::Env env;
    optlp::Task task(env, lp, false);
    optlp::Sol sol(3, 3), bas(3, 3);
    optslv_param param = defaults();
    param.prtolx = tol;
    std::fill(sol.s.y.begin(), sol.s.y.end(), 7.0);
    EXPECT_EQ(optdat_checkranges(&param, task.t, &sol.r, &bas.r), 0);
    if (gap == tol) {
      EXPECT_EQ(sol.r.prosta, 0);
      EXPECT_EQ(sol.s.skc, std::vector<int32_t>(3, KVR_SK_UNK));
      continue;
    }
    EXPECT_EQ(sol.r.prosta, KVR_PRO_STA_PRIM_INFEAS);
    EXPECT_EQ(sol.r.solsta, KVR_SOL_STA_PRIM_INFEAS_CER);
    EXPECT_EQ(sol.s.skc, (std::vector<int32_t>{KVR_SK_INF, KVR_SK_LOW, KVR_SK_UPR}));
    EXPECT_EQ(sol.s.skx, (std::vector<int32_t>{KVR_SK_FIX, KVR_SK_LOW, KVR_SK_SUPBAS}));
    EXPECT_EQ(sol.s.y, std::vector<double>(3, 0.0));
    EXPECT_EQ(sol.s.slc[0], 1.0);
    EXPECT_EQ(sol.s.suc[0], 1.0);
    EXPECT_EQ(bas.r.prosta, KVR_PRO_STA_PRIM_INFEAS);
    EXPECT_EQ(bas.s.skc, std::vector<int32_t>(3, KVR_SK_BAS));
  }
}

// Products and objectives over the problem record against the dense ones.
TEST(OptdatForm, ProductsAndObjectives) {
  prtest::Env env;
  const prtest::Lp lp = allkeys();
  optlp::Task task(env, lp);
  const std::vector<double> xx = {1, -2, 1, 0.5, 3};
  const std::vector<double> want = lp.activity(xx);
  std::vector<double> y(5, 1.0);
  EXPECT_EQ(optdat_ax(task.t, xx.data(), y.data()), 0);
  EXPECT_EQ(y, want);
  EXPECT_EQ(optdat_gemv(task.t, xx.data(), y.data(), -2.0, 3.0), 0);
  EXPECT_EQ(y, want);
  double p = 0;
  EXPECT_EQ(optdat_primalobj(task.t, 1, want.data(), xx.data(), &p), 0);
  EXPECT_DOUBLE_EQ(p, lp.primalobj(xx));
  EXPECT_EQ(optdat_primalobj(task.t, 5, want.data(), xx.data(), &p), 0);
  EXPECT_DOUBLE_EQ(p, lp.primalobj(xx) - lp.cfix);
  prtest::LpSol s(5, 5);
  for (int k = 0; k < 5; ++k) s.slc[k] = k + 1, s.suc[k] = 2 * k, s.slx[k] = 0.5 * k, s.sux[k] = 1;
  double d = 0;
  EXPECT_EQ(optdat_dualobj(task.t, 1, s.slc.data(), s.suc.data(), s.slx.data(), s.sux.data(), &d),
            0);
  EXPECT_DOUBLE_EQ(d, prtest::dualobj(lp, s));
  EXPECT_EQ(optdat_dualobj(task.t, 6, s.slc.data(), s.suc.data(), s.slx.data(), s.sux.data(), &d),
            0);
  EXPECT_DOUBLE_EQ(d, prtest::dualobj(lp, s) - lp.cfix);
  // Activities through either store, the duals copied, tau c - A'y.
  std::vector<double> xc(5), yc(5), sred(5);
  const std::vector<double> dual = {1, -1, 2, 0, 0.5};
  for (const bool rows : {true, false}) {
    optlp::Task t2(env, lp, rows);
    EXPECT_EQ(optext_evaluate(t2.t, xx.data(), dual.data(), xc.data(), yc.data(), sred.data(),
                              2.0, 5),
              0);
    EXPECT_EQ(xc, want);
    EXPECT_EQ(yc, dual);
    for (int j = 0; j < 5; ++j) {
      double aty = 0;
      for (int i = 0; i < 5; ++i) aty += lp.at(i, j) * dual[i];
      EXPECT_EQ(sred[j], 2.0 * lp.cx[j] - aty);
    }
  }
}

// A record with arrays of its own, or none at all when memory runs out.
TEST(OptdatForm, ProblemRecordOfItsOwn) {
  int32_t failed = 0, made = 0;
  for (int64_t limit = 0; made == 0 && limit < 1000; ++limit) {
    prtest::Env env(limit);
    if (!env.ok) continue;
    opttask *t = opttask_create(env.sys, 0, 3, 4);
    if (t) {
      ++made;
      EXPECT_EQ(t->numcon, 3);
      EXPECT_EQ(t->maxnumvar, 4);
      EXPECT_EQ(t->acol, nullptr);
      std::fill(t->c, t->c + 4, 1.0);
      std::fill(t->bkc, t->bkc + 3, KVR_BK_FX);
    } else {
      ++failed;
    }
    opttask_free(&t);
    EXPECT_EQ(t, nullptr);
  }
  EXPECT_EQ(made, 1);
  EXPECT_EQ(failed, 9);  // the record and its eight arrays
  opttask *none = nullptr;
  opttask_free(&none);
}


namespace basic {

// Basis identification's answer in the record, as the stage leaves it.
void answer(sysenv *sys, odat *od, std::vector<int32_t> sk, std::vector<double> x,
            std::vector<double> y) {
  od->bisk = sysenv_callocn<int32_t>(sys, "optdatform_test", __LINE__, sk.size());
  od->bix = sysenv_callocn<double>(sys, "optdatform_test", __LINE__, x.size());
  od->biy = sysenv_callocn<double>(sys, "optdatform_test", __LINE__, y.size());
  std::copy(sk.begin(), sk.end(), od->bisk);
  std::copy(x.begin(), x.end(), od->bix);
  std::copy(y.begin(), y.end(), od->biy);
}

}  // namespace basic

// The basic solution of the primal form: shifts and flips undone, a row
// whose artificial stayed basic listed as basic, and the bound duals by the
// keys. x0 >= 0, x1 <= 4, x0 + x1 = 6, x0 <= 2; the vertex (2, 4).
TEST(OptdatForm, BasicSolutionAndExtraBasicRows) {
  prtest::Env env;
  prtest::Lp lp(2, 2);
  lp.at(0, 0) = lp.at(0, 1) = lp.at(1, 0) = 1;
  lp.col(0, 0, kInf);
  lp.col(1, -kInf, 4);
  lp.row(0, 6, 6);
  lp.row(1, -kInf, 2);
  lp.cx = {1, 0.5};
  lp.cc = {0, 0.25};
  optlp::Task task(env, lp);
  optlp::Sol sol(2, 2), bas(2, 2);
  const optslv_param param = defaults();
  odat *od = nullptr;
  ASSERT_EQ(optdat_create(&param, task.t, &sol.r, &bas.r, &od), 0);
  ASSERT_EQ(od->rnumvar, 3);  // x0, the flipped x1 and the slack of row 1
  // x0 basic at 2, x1 at its bound (flipped: 0 at the lower), the slack at
  // 0; standard row duals 1.5 and -0.5.
  basic::answer(env.sys, od, {KVR_SK_BAS, KVR_SK_LOW, KVR_SK_LOW}, {2, 0, 0}, {0, 0});
  od->biy[od->conmap[0]] = 1.5;
  od->biy[od->conmap[1]] = -0.5;
  bas.r.prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
  bas.r.solsta = KVR_SOL_STA_OPTIMAL;
  const int32_t extra = od->conmap[0];
  ASSERT_EQ(optdat_getsolution(task.t, od, nullptr, &bas.r, 1, &extra), 0);
  EXPECT_EQ(bas.s.skx, (std::vector<int32_t>{KVR_SK_BAS, KVR_SK_UPR}));
  EXPECT_EQ(bas.s.xx, (std::vector<double>{2, 4}));
  EXPECT_EQ(bas.s.skc, (std::vector<int32_t>{KVR_SK_BAS, KVR_SK_UPR}));
  EXPECT_EQ(bas.s.xc, (std::vector<double>{6, 2}));
  EXPECT_EQ(bas.s.y, (std::vector<double>{1.5, -0.5}));
  // d = c - A'y: x0 basic (0, 0); x1 at its upper bound, d = 0.5 - 1.5.
  EXPECT_EQ(bas.s.slx, (std::vector<double>{0, 0}));
  EXPECT_EQ(bas.s.sux, (std::vector<double>{0, 1.0}));
  // Rows: the basic one its dual split by sign, the one at its upper bound
  // -(cc + y).
  EXPECT_EQ(bas.s.slc, (std::vector<double>{1.5, 0}));
  EXPECT_EQ(bas.s.suc, (std::vector<double>{0, 0.25}));
  optdat_free(&od);
}

}  // namespace optdatform_test
