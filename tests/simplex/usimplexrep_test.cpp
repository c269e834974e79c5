/*
 * Exercises the repair of a singular basis on a problem of 3 rows and 4 columns: variables that
 * get no pivot leave the basis list, and logicals of the rows left without one take their
 * positions. In that list an entry e below 3 is the logical of row e, and 3 + j is structural j.
 * The fixture owns the problem, the factorization and the arrays that the calls change in place,
 * so cases mostly start from a fresh one. Tests call the repair directly or through the handler
 * that turns a factorization response into a repair or an error.
 */
#include "simplex/usimplexrep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lu/ludat.h"
#include "lu/lufac.h"
#include "simplextest.h"

namespace usimplexrep_test {

using simplextest::Env;
using simplextest::Matrix;

constexpr double kInf = 1e30;

// The 3 x 4 fixture with its bounds, keys and values, and a repair call
// with every optional array given.
struct Repair {
  // Declared first because members are initialised in declaration order and A, info and the
  // factorization are all built from env.
  Env env;
  Matrix A{env, 3, simplextest::smallfixture()};
  lu *o = nullptr;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  std::vector<int32_t> bkc{SIMPLEX_BK_FX, SIMPLEX_BK_FX, SIMPLEX_BK_FX};
  std::vector<double> cc{0.5, -1, 2}, blc{0, 0, 0}, buc{0, 0, 0};
  std::vector<int32_t> bkx{SIMPLEX_BK_LO, SIMPLEX_BK_LO, SIMPLEX_BK_LO, SIMPLEX_BK_LO};
  std::vector<double> cx{0, 0, 0, 0}, blx{0, 0, 0, 0}, bux{kInf, kInf, kInf, kInf};
  std::vector<int32_t> skc{SIMPLEX_SK_FX, SIMPLEX_SK_FX, SIMPLEX_SK_FX};
  std::vector<int32_t> skx{SIMPLEX_SK_LO, SIMPLEX_SK_LO, SIMPLEX_SK_LO, SIMPLEX_SK_LO};
  std::vector<double> xc{0.25, 0.5, 0.75}, xx{0, 0, 0, 0}, y{0, 0, 0};
  std::vector<int32_t> basis;
  std::vector<double> xb{1, 2, 3}, fixacc{0, 0, 0};
  std::vector<int32_t> leaving{-1, -1, -1}, iwork;
  int32_t nart = -1, fixedleft = 0, usedual = 0, resety = 0;
  // Makes the status keys agree with the list: {0, 1, 5} marks skc[0], skc[1] and skx[2] basic and
  // leaves skc[2] fixed. A duplicate entry sets the same key twice; entries of 7 or more set none.
  explicit Repair(std::vector<int32_t> list) : basis(std::move(list)) {
    EXPECT_EQ(ludat_create(env.sys, 3, 3, &o), 0);
    iwork.assign(2 * 3, 0);
    for (int32_t e : basis) {
      if (e < 3)
        skc[e] = SIMPLEX_SK_BS;
      else if (e < 7)
        skx[e - 3] = SIMPLEX_SK_BS;
    }
  }
  ~Repair() { ludat_free(&o); }
  // The kind selects the row of info.kindlu in which the factorization is counted. The result is a
  // response code, 0 on success.
  int32_t run(int32_t kind = 1) {
    return usimplex_repairbasis(env.sys, &param, kind, &info, 3, 4, A, bkc.data(), cc.data(),
                                blc.data(), buc.data(), bkx.data(), cx.data(), blx.data(),
                                bux.data(), skc.data(), skx.data(), xc.data(), xx.data(), y.data(),
                                basis.data(), xb.data(), resety, usedual, o, 1, &nart,
                                leaving.data(), &fixedleft, fixacc.data(),
                                static_cast<int64_t>(iwork.size()), iwork.data(), 0, nullptr);
  }
  void handle(int32_t lresp, int32_t *repaired) {
    usimplex_handlelresp(env.sys, &param, 1, &info, 3, 4, A, nullptr, bkc.data(), cc.data(),
                         blc.data(), buc.data(), bkx.data(), cx.data(), blx.data(), bux.data(),
                         skc.data(), skx.data(), xc.data(), xx.data(), y.data(), basis.data(),
                         xb.data(), resety, usedual, o, lresp, repaired, 1, &nart, leaving.data(),
                         &fixedleft, fixacc.data(), static_cast<int64_t>(iwork.size()),
                         iwork.data(), 0, nullptr);
  }
};

// The leaving rule on the variable that a repair takes out. The zero column
// 2 at position 2 leaves and the logical of row 2 enters; xb[2] is 3.
TEST(SimplexRepair, LeavingRule) {
  struct Case {
    const char *name;
    int32_t bk;
    double bl, bu;
    int32_t usedual;
    double cost;  // cx[2]; its reduced cost d = cx[2], the column being zero
    int32_t status;
    double value;
  };
  // The basic value is 3. With |d| small, [0, 4] has distances 3 and 1, so the variable goes to 4,
  // while [0, 10] has distances 3 and 7, so it goes to 0. A larger |d| on a ranged variable
  // decides by its sign, even against the nearer bound.
  const Case cases[] = {
      {"free: superbasic at its basic value", SIMPLEX_BK_FR, -kInf, kInf, 1, 0.0, 2, 3.0},
      {"ranged, |d| small, nearer the upper bound", SIMPLEX_BK_RA, 0, 4, 1, 5e-7, 4, 4.0},
      {"ranged, |d| small, nearer the lower bound", SIMPLEX_BK_RA, 0, 10, 1, -5e-7, 3, 0.0},
      {"ranged, d > eps", SIMPLEX_BK_RA, 0, 4, 1, 1.0, 3, 0.0},
      {"ranged, d < -eps", SIMPLEX_BK_RA, 0, 10, 1, -1.0, 4, 10.0},
      {"lower, d < -eps: the value decides", SIMPLEX_BK_LO, 1, kInf, 1, -1.0, 2, 3.0},
      {"lower, value below the bound", SIMPLEX_BK_LO, 5, kInf, 0, 0.0, 3, 5.0},
      {"upper, d < eps", SIMPLEX_BK_UP, -kInf, 7, 1, 0.5e-6, 4, 7.0},
      {"upper, value above the bound", SIMPLEX_BK_UP, -kInf, 2, 0, 0.0, 4, 2.0},
      {"fixed: always fixed", SIMPLEX_BK_FX, 1.5, 1.5, 1, -3.0, 5, 1.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Repair r({0, 1, 5});
    r.bkx[2] = c.bk;
    r.blx[2] = c.bl;
    r.bux[2] = c.bu;
    r.cx[2] = c.cost;
    r.usedual = c.usedual;
    r.skc[2] = SIMPLEX_SK_LO;
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(r.info.resp, 0);
    EXPECT_EQ(r.nart, 1);
    EXPECT_EQ(r.leaving[0], 5);
    EXPECT_EQ(r.basis, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(r.skc[2], SIMPLEX_SK_BS);
    // The entering logical brings its activity xc[2] = 0.75 as the basic value of position 2,
    // replacing the 3 of the leaving variable.
    EXPECT_EQ(r.xb[2], r.xc[2]);
    EXPECT_EQ(r.skx[2], c.status);
    EXPECT_EQ(r.xx[2], c.value);
    EXPECT_EQ(r.fixedleft, c.bk == SIMPLEX_BK_FX ? 1 : 0);  // with a zero column
    EXPECT_TRUE(ludat_isfactored(r.o));
    EXPECT_EQ(r.info.kindlu[1][2], 1);
  }
}

// Two equal entries: one copy of variable 0 leaves; fixed, its column times
// its bound goes into fixacc.
TEST(SimplexRepair, FixedVariableLeavesIntoFixacc) {
  // Entry 3 is structural 0, so listing it twice makes the basis singular whatever the column
  // holds.
  Repair r({3, 3, 2});
  r.bkx[0] = SIMPLEX_BK_FX;
  r.blx[0] = r.bux[0] = 2.5;
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.nart, 1);
  EXPECT_EQ(r.leaving[0], 3);
  EXPECT_EQ(r.skx[0], SIMPLEX_SK_FX);
  EXPECT_EQ(r.fixedleft, 1);
  // This is 2.5 times column 0, whose entries in rows 0 and 1 are 1 and 2.
  EXPECT_EQ(r.fixacc, (std::vector<double>{2.5, 5.0, 0.0}));
  // The row without a pivot is 0 or 1; its logical stands where a copy stood.
  const int32_t t = r.basis[0] == 3 ? r.basis[1] : r.basis[0];
  EXPECT_TRUE(t == 0 || t == 1);
  EXPECT_EQ(r.basis[2], 2);
  EXPECT_EQ(r.skc[t], SIMPLEX_SK_BS);
}

// With resety set, the dual of a row whose logical enters moves so that the logical's reduced cost
// becomes zero. Rows 0 and 1 had basic logicals already, so their duals stay at 1.
TEST(SimplexRepair, DualsOfEnteringLogicalsAndMessages) {
  Repair r({0, 1, 5});
  r.resety = 1;
  r.y = {1, 1, 1};
  r.param.loglevel = 1;
  r.param.detaillog = 1;
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.y, (std::vector<double>{1, 1, -2}));  // cc[2] + y[2] = 0
  EXPECT_NE(r.env.log.find("Reseting y[2]=1.000000e+00 to -2.000000e+00.\n"), std::string::npos);
  EXPECT_NE(r.env.log.find("Inserted 1 artificials into the basis.\n"), std::string::npos);
}

TEST(SimplexRepair, NonsingularBasisIsOnlyFactored) {
  Repair r({3, 1, 6});
  const std::vector<int32_t> skx = r.skx;
  EXPECT_EQ(r.run(0), 0);
  EXPECT_EQ(r.nart, 0);
  EXPECT_EQ(r.basis, (std::vector<int32_t>{3, 1, 6}));
  EXPECT_EQ(r.skx, skx);
  EXPECT_EQ(r.xb, (std::vector<double>{1, 2, 3}));
  EXPECT_TRUE(ludat_isfactored(r.o));
  EXPECT_EQ(r.info.kindlu[0][2], 1);
  // A kind past 3 touches no counter.
  EXPECT_EQ(r.run(7), 0);
  EXPECT_EQ(r.info.kindlu[3][2], 0);
}

// Of the responses tried here, 13 and 14 lead to a repair, 19 and 9 become info.resp 6 and 1, and
// 0 passes through; the last three leave position 2 alone.
TEST(SimplexRepair, LuResponses) {
  struct Case {
    int32_t lresp;
    int32_t repaired, resp, nart;
  };
  for (const Case c : {Case{0, 0, 0, 0}, Case{19, 0, 6, 0}, Case{9, 0, 1, 0}, Case{13, 1, 0, 1},
                       Case{14, 1, 0, 1}}) {
    SCOPED_TRACE(c.lresp);
    Repair r({0, 1, 5});
    int32_t repaired = -1;
    r.handle(c.lresp, &repaired);
    EXPECT_EQ(repaired, c.repaired);
    EXPECT_EQ(r.info.resp, c.resp);
    EXPECT_EQ(r.nart, c.nart);
    EXPECT_EQ(r.basis[2], c.repaired ? 2 : 5);
  }
  Repair r({0, 1, 2});
  EXPECT_DEATH(r.handle(77, nullptr), "Unknown lresp: 77");
}

TEST(SimplexRepair, FailuresLeaveTheList) {
  {
    Repair r({0, 1, 5});
    // A nonzero return from the progress callback stops the factorization, which the repair
    // reports as response 6.
    ludat_setprogresscb(r.o, nullptr, [](void *, int32_t, int32_t, void *) -> int32_t { return 1; });
    EXPECT_EQ(r.run(), 6);
    EXPECT_EQ(r.info.resp, 6);
    EXPECT_EQ(r.basis, (std::vector<int32_t>{0, 1, 5}));
    EXPECT_EQ(r.nart, 0);
  }
  Repair r({0, 1, 5});
  // The same fixture serves every attempt, so a failed one must leave the list and keys fit for a
  // retry. The repaired list checked after the sweep shows that an attempt finally succeeded.
  const int32_t failed = simplextest::allocsweep(r.env, 1, [&] { return r.run(); }, [&] {
    EXPECT_EQ(r.info.resp, 1);
    EXPECT_EQ(r.basis, (std::vector<int32_t>{0, 1, 5}));
    EXPECT_EQ(r.skx[2], SIMPLEX_SK_BS);
  });
  EXPECT_GT(failed, 0);
  EXPECT_EQ(r.basis, (std::vector<int32_t>{0, 1, 2}));
  // A repair needs 2m ints of work.
  Repair s({0, 1, 5});
  s.iwork.resize(3);
  EXPECT_DEATH(s.run(), "Space. demand: 6 supply: 3");
}

}  // namespace usimplexrep_test
