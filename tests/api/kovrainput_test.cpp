// Bulk input of a linear problem and the problem type: the bulk call gives
// the task an item-by-item build gives; structural errors and bad values are
// refused before the old problem goes; the type follows the table.
#include "api/kovrainput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "api/kovra.h"

namespace kovrainput_test {

struct Reports {
  std::vector<KVRrescode_enum> codes;
  std::vector<std::string> texts;
  static int32_t KVR_CALL fn(void *h, KVRrescode_enum code, const char *text) {
    auto *self = static_cast<Reports *>(h);
    self->codes.push_back(code);
    self->texts.push_back(text);
    return 0;
  }
};

// What the getters show of a linear problem.
std::string snapshot(kvrtask_t t) {
  std::ostringstream o;
  int32_t m = 0, n = 0, sense = 0;
  double cfix = 0;
  KVR_getnumcon(t, &m);
  KVR_getnumvar(t, &n);
  KVR_getcfix(t, &cfix);
  KVR_getobjsense(t, &sense);
  o << m << 'x' << n << " cfix " << cfix << " sense " << sense << '\n';
  std::vector<int32_t> sub(m + 1), bk(std::max(m, n) + 1);
  std::vector<double> val(m + 1), bl(bk.size()), bu(bk.size()), c(n + 1);
  KVR_getc(t, c.data());
  KVR_getvarboundslice(t, 0, n, bk.data(), bl.data(), bu.data());
  for (int32_t j = 0; j < n; ++j) {
    int32_t nz = 0;
    KVR_getacol(t, j, &nz, sub.data(), val.data());
    o << "x" << j << ' ' << c[j] << ' ' << bk[j] << ' ' << bl[j] << ' ' << bu[j] << " :";
    for (int32_t k = 0; k < nz; ++k) o << ' ' << sub[k] << '=' << val[k];
    o << '\n';
  }
  KVR_getconboundslice(t, 0, m, bk.data(), bl.data(), bu.data());
  for (int32_t i = 0; i < m; ++i) o << "c" << i << ' ' << bk[i] << ' ' << bl[i] << ' ' << bu[i] << '\n';
  return o.str();
}

class BulkInput : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    ASSERT_EQ(KVR_putresponsefunc(task, Reports::fn, &rep), KVR_RES_OK);
  }
  void TearDown() override {
    EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    KVR_deleteenv(&env);
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Reports rep;

  // 3 constraints, 4 variables; column 2 is empty, column 3 has a zero.
  const double c[4] = {1.0, -2.0, 0.0, 3.5};
  const int32_t aptrb[4] = {0, 2, 5, 5}, aptre[4] = {2, 5, 5, 7};
  const int64_t aptrb64[4] = {0, 2, 5, 5}, aptre64[4] = {2, 5, 5, 7};
  const int32_t asub[7] = {0, 2, 2, 0, 1, 1, 0};
  const double aval[7] = {1.0, -1.0, 4.0, 2.5, 3.0, 0.0, 7.0};
  const int32_t bkc[3] = {KVR_BK_UP, KVR_BK_RA, KVR_BK_FX};
  const double blc[3] = {0.0, -1.0, 2.0}, buc[3] = {5.0, 1e20, 2.0};
  const int32_t bkx[4] = {KVR_BK_LO, KVR_BK_RA, KVR_BK_FR, KVR_BK_UP};
  const double blx[4] = {0.0, -3.0, 0.0, 0.0}, bux[4] = {0.0, 3.0, 0.0, 9.0};
};

TEST_F(BulkInput, GivesTheTaskOfAnItemByItemBuild) {
  kvrtask_t items = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &items), KVR_RES_OK);
  KVR_putresponsefunc(items, Reports::fn, &rep);
  ASSERT_EQ(KVR_appendcons(items, 3), KVR_RES_OK);
  ASSERT_EQ(KVR_appendvars(items, 4), KVR_RES_OK);
  ASSERT_EQ(KVR_putcslice(items, 0, 4, c), KVR_RES_OK);
  ASSERT_EQ(KVR_putcfix(items, 0.5), KVR_RES_OK);
  ASSERT_EQ(KVR_putconboundslice(items, 0, 3, bkc, blc, buc), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarboundslice(items, 0, 4, bkx, blx, bux), KVR_RES_OK);
  for (int32_t j = 0; j < 4; ++j)
    ASSERT_EQ(KVR_putacol(items, j, aptre[j] - aptrb[j], asub + aptrb[j], aval + aptrb[j]),
              KVR_RES_OK);

  // Whatever the task held before goes.
  ASSERT_EQ(KVR_appendcons(task, 9), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_ZERO, 0.0, 0, nullptr), KVR_RES_OK);
  ASSERT_EQ(KVR_inputdata(task, 2, 6, 3, 4, c, 0.5, aptrb, aptre, asub, aval, bkc, blc, buc, bkx,
                          blx, bux),
            KVR_RES_OK);
  EXPECT_EQ(snapshot(task), snapshot(items));
  int32_t cap = -1, cones = -1;
  KVR_getmaxnumcon(task, &cap);
  EXPECT_EQ(cap, 4);  // grown from 2 as an append grows it
  KVR_getnumcone(task, &cones);
  EXPECT_EQ(cones, 0);
  ASSERT_EQ(KVR_inputdata64(task, 3, 4, 3, 4, c, 0.5, aptrb64, aptre64, asub, aval, bkc, blc, buc,
                            bkx, blx, bux),
            KVR_RES_OK);
  EXPECT_EQ(snapshot(task), snapshot(items));
  EXPECT_EQ(KVR_deletetask(&items), KVR_RES_OK);
}

TEST_F(BulkInput, BadInputLeavesTheOldProblem) {
  ASSERT_EQ(KVR_inputdata(task, 3, 4, 3, 4, c, 0.5, aptrb, aptre, asub, aval, bkc, blc, buc, bkx,
                          blx, bux),
            KVR_RES_OK);
  const std::string before = snapshot(task);
  const int32_t twice[7] = {0, 2, 2, 2, 1, 1, 0}, outside[7] = {0, 3, 2, 0, 1, 1, 0};
  // A negative row in a rising column; a repeat before a row out of range.
  const int32_t negative[7] = {-1, 2, 2, 0, 1, 1, 0}, repeatfirst[7] = {0, 2, 1, 1, 3, 1, 0};
  const int32_t backwards[4] = {2, 1, 5, 7};
  const double nanval[7] = {1.0, std::nan(""), 4.0, 2.5, 3.0, 0.0, 7.0};
  // A NaN in a middle column, before the column with the zero.
  const double nanmid[7] = {1.0, -1.0, 4.0, std::nan(""), 3.0, 0.0, 7.0};
  const int32_t badkey[3] = {KVR_BK_UP, 9, KVR_BK_FX};
  const double inf = std::numeric_limits<double>::infinity();
  const double badc[4] = {1.0, inf, 0.0, 0.0};
  const struct {
    const int32_t *ptre, *sub;
    const double *val, *c;
    double cfix;
    const int32_t *bkc;
    KVRrescode_enum code;
  } cases[] = {
      {aptre, twice, aval, c, 0, bkc, KVR_RES_ERR_MUL_A_ELEMENT},
      {aptre, outside, aval, c, 0, bkc, KVR_RES_ERR_INDEX_IS_TOO_LARGE},
      {aptre, negative, aval, c, 0, bkc, KVR_RES_ERR_INDEX_IS_TOO_SMALL},
      {aptre, repeatfirst, aval, c, 0, bkc, KVR_RES_ERR_MUL_A_ELEMENT},
      {backwards, asub, aval, c, 0, bkc, KVR_RES_ERR_INV_APTRE},
      {aptre, asub, nanval, c, 0, bkc, KVR_RES_ERR_INVALID_AIJ},
      {aptre, asub, nanmid, c, 0, bkc, KVR_RES_ERR_INVALID_AIJ},
      {aptre, asub, aval, badc, 0, bkc, KVR_RES_ERR_INVALID_CJ},
      {aptre, asub, aval, c, inf, bkc, KVR_RES_ERR_INVALID_CFIX},
      {aptre, asub, aval, c, 0, badkey, KVR_RES_ERR_INV_BKC},
  };
  for (const auto &k : cases) {
    rep.texts.clear();
    EXPECT_EQ(KVR_inputdata(task, 0, 0, 3, 4, k.c, k.cfix, aptrb, k.ptre, k.sub, k.val, k.bkc, blc,
                            buc, bkx, blx, bux),
              k.code);
    EXPECT_EQ(snapshot(task), before);
  }
  // The repeated row is reported with its user index and the column's.
  ASSERT_EQ(KVR_inputdata(task, 0, 0, 3, 4, c, 0, aptrb, aptre, twice, aval, bkc, blc, buc, bkx,
                          blx, bux),
            KVR_RES_ERR_MUL_A_ELEMENT);
  EXPECT_NE(rep.texts.back().find("row 2 and column 1"), std::string::npos) << rep.texts.back();
  EXPECT_EQ(KVR_inputdata(task, 0, 0, -1, 4, c, 0, aptrb, aptre, asub, aval, bkc, blc, buc, bkx,
                          blx, bux),
            KVR_RES_ERR_NEGATIVE_APPEND);
}

// One bad entry at the first, a middle or the last place of a column of
// each length the input treats apart (a few entries, swept four at a time,
// searched for a repeat by comparison or through a bit set), its rows
// rising or not: the code of the entry-by-entry checks, the old problem
// kept on an error; on a warning the problem an item-by-item build gives.
TEST_F(BulkInput, EveryBadEntryAtEveryPlaceOfAColumn) {
  constexpr int32_t m = 60;
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  // The last four lie at and just inside the thresholds (large 1e10,
  // truncation 1e-12).
  enum Kind {
    kBelow, kAbove, kRepeat, kNaN, kInf, kHuge, kLarge, kTiny, kZero, kNone,
    kAtLarge, kUnderLarge, kAtTol, kOverTol
  };
  const KVRrescode_enum codes[] = {KVR_RES_ERR_INDEX_IS_TOO_SMALL,
                                   KVR_RES_ERR_INDEX_IS_TOO_LARGE,
                                   KVR_RES_ERR_MUL_A_ELEMENT,
                                   KVR_RES_ERR_INVALID_AIJ,
                                   KVR_RES_ERR_INVALID_AIJ,
                                   KVR_RES_ERR_HUGE_AIJ,
                                   KVR_RES_OK,
                                   KVR_RES_OK,
                                   KVR_RES_OK,
                                   KVR_RES_OK,
                                   KVR_RES_OK,
                                   KVR_RES_OK,
                                   KVR_RES_OK,
                                   KVR_RES_OK};
  const KVRrescode_enum warnings[] = {KVR_RES_OK,           KVR_RES_OK, KVR_RES_OK, KVR_RES_OK,
                                      KVR_RES_OK,           KVR_RES_OK, KVR_RES_WRN_LARGE_AIJ,
                                      KVR_RES_WRN_ZEROS_IN_SPARSE_COL,
                                      KVR_RES_WRN_ZEROS_IN_SPARSE_COL, KVR_RES_OK,
                                      KVR_RES_WRN_LARGE_AIJ,           KVR_RES_OK,
                                      KVR_RES_WRN_ZEROS_IN_SPARSE_COL, KVR_RES_OK};
  const std::vector<int32_t> ck(m, KVR_BK_RA), xk(3, KVR_BK_LO);
  const std::vector<double> cl(m, -1.0), cu(m, 1.0), xl(3, 0.0), xu(3, 0.0);
  auto original = [&] {
    return KVR_inputdata(task, 0, 0, 3, 4, c, 0.5, aptrb, aptre, asub, aval, bkc, blc, buc, bkx,
                         blx, bux);
  };
  ASSERT_EQ(original(), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_MAX_NUM_WARNINGS, 1 << 20), KVR_RES_OK);
  const std::string before = snapshot(task);
  for (int32_t len : {1, 3, 4, 5, 8, 10, 16, 17, 40}) {
    for (bool rising : {true, false}) {
      for (int32_t at : {0, len / 2, len - 1}) {
        for (int kind = kBelow; kind <= kOverTol; ++kind) {
          if (kind == kRepeat && len == 1) continue;
          // Column 1 under test between two good ones.
          std::vector<int32_t> sub = {3, 7, 1};
          std::vector<double> val = {1.0, -2.0, 3.0};
          for (int32_t k = 0; k < len; ++k) {
            sub.push_back(rising ? k : m - 1 - k);
            val.push_back(0.5 + k);
          }
          sub.insert(sub.end(), {0, m - 1});
          val.insert(val.end(), {4.0, 5.0});
          const int32_t s = 3 + at;
          switch (kind) {
            case kBelow: sub[s] = -1; break;
            case kAbove: sub[s] = m; break;
            case kRepeat: sub[s] = sub[at > 0 ? s - 1 : s + 1]; break;
            case kNaN: val[s] = nan; break;
            case kInf: val[s] = -inf; break;
            case kHuge: val[s] = 1e25; break;
            case kLarge: val[s] = -1e15; break;
            case kTiny: val[s] = 1e-13; break;
            case kZero: val[s] = 0.0; break;
            case kAtLarge: val[s] = 1e10; break;
            case kUnderLarge: val[s] = -std::nextafter(1e10, 0.0); break;
            case kAtTol: val[s] = -1e-12; break;
            case kOverTol: val[s] = std::nextafter(1e-12, 1.0); break;
            default: break;
          }
          const int64_t b64[3] = {0, 3, 3 + len}, e64[3] = {3, 3 + len, 5 + len};
          SCOPED_TRACE(testing::Message() << "length " << len << (rising ? " rising" : " falling")
                                          << " place " << at << " kind " << kind);
          rep.codes.clear();
          const KVRrescode_enum r =
              KVR_inputdata64(task, 0, 0, m, 3, nullptr, 0.0, b64, e64, sub.data(), val.data(),
                              ck.data(), cl.data(), cu.data(), xk.data(), xl.data(), xu.data());
          ASSERT_EQ(r, codes[kind]);
          if (r != KVR_RES_OK) {
            EXPECT_EQ(rep.codes, std::vector<KVRrescode_enum>{r});
            EXPECT_EQ(snapshot(task), before);
            continue;
          }
          if (warnings[kind] == KVR_RES_OK)
            EXPECT_TRUE(rep.codes.empty());
          else
            EXPECT_EQ(rep.codes, std::vector<KVRrescode_enum>{warnings[kind]});
          kvrtask_t items = nullptr;
          ASSERT_EQ(KVR_makeemptytask(env, &items), KVR_RES_OK);
          KVR_putresponsefunc(items, Reports::fn, &rep);
          ASSERT_EQ(KVR_appendcons(items, m), KVR_RES_OK);
          ASSERT_EQ(KVR_appendvars(items, 3), KVR_RES_OK);
          ASSERT_EQ(KVR_putconboundslice(items, 0, m, ck.data(), cl.data(), cu.data()),
                    KVR_RES_OK);
          ASSERT_EQ(KVR_putvarboundslice(items, 0, 3, xk.data(), xl.data(), xu.data()),
                    KVR_RES_OK);
          for (int32_t j = 0; j < 3; ++j)
            ASSERT_EQ(KVR_putacol(items, j, static_cast<int32_t>(e64[j] - b64[j]),
                                  sub.data() + b64[j], val.data() + b64[j]),
                      KVR_RES_OK);
          EXPECT_EQ(snapshot(task), snapshot(items));
          EXPECT_EQ(KVR_deletetask(&items), KVR_RES_OK);
          // Back to the problem the errors must keep.
          ASSERT_EQ(original(), KVR_RES_OK);
        }
      }
    }
  }
}

// Structure is checked in every column before any value is: a fault of
// structure in a later column is the one reported, without the warning or
// the error of a value before it; a value fault comes after the bounds'.
TEST_F(BulkInput, StructureBeforeValuesBeforeNothing) {
  const double large[7] = {1e15, -1.0, 4.0, 2.5, 3.0, 1.0, 7.0};
  const double nanfirst[7] = {std::nan(""), -1.0, 4.0, 2.5, 3.0, 1.0, 7.0};
  const int32_t lastrepeats[7] = {0, 2, 2, 0, 1, 0, 0};
  const int32_t badkey[3] = {KVR_BK_UP, 9, KVR_BK_FX};
  const struct {
    const int32_t *sub;
    const double *val;
    const int32_t *bkc;
    KVRrescode_enum code;
    std::vector<KVRrescode_enum> reports;
  } cases[] = {
      {lastrepeats, large, bkc, KVR_RES_ERR_MUL_A_ELEMENT, {KVR_RES_ERR_MUL_A_ELEMENT}},
      {lastrepeats, nanfirst, bkc, KVR_RES_ERR_MUL_A_ELEMENT, {KVR_RES_ERR_MUL_A_ELEMENT}},
      {asub, nanfirst, badkey, KVR_RES_ERR_INV_BKC, {KVR_RES_ERR_INV_BKC}},
      {asub, large, badkey, KVR_RES_ERR_INV_BKC, {KVR_RES_ERR_INV_BKC}},
      {asub, large, bkc, KVR_RES_OK, {KVR_RES_WRN_LARGE_AIJ}},
  };
  for (const auto &k : cases) {
    rep.codes.clear();
    EXPECT_EQ(KVR_inputdata(task, 0, 0, 3, 4, c, 0.5, aptrb, aptre, k.sub, k.val, k.bkc, blc, buc,
                            bkx, blx, bux),
              k.code);
    EXPECT_EQ(rep.codes, k.reports);
  }
}

// A bound that draws a report, at the first, a middle or the last item of
// the constraints or the variables: the reports the slice setters give it,
// and the bounds they store.
TEST_F(BulkInput, BoundsReportAndStoreAsTheSlices) {
  constexpr int32_t n = 9;
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const struct {
    int32_t bk;
    double bl, bu;
  } kinds[] = {{7, 0, 0},           {-1, 0, 0},           {KVR_BK_LO, nan, 0},
               {KVR_BK_UP, 0, inf}, {KVR_BK_RA, -inf, 1}, {KVR_BK_FX, 1, 2},
               {KVR_BK_LO, -1e12, 0}, {KVR_BK_RA, 0, 1e12}, {KVR_BK_FX, 1e12, 1e12},
               {KVR_BK_LO, -1e31, 0}, {KVR_BK_UP, 0, 1e31}, {KVR_BK_FR, nan, nan}};
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_MAX_NUM_WARNINGS, 1 << 20), KVR_RES_OK);
  for (bool var : {false, true}) {
    for (int32_t at : {0, n / 2, n - 1}) {
      for (const auto &k : kinds) {
        std::vector<int32_t> bk(n, KVR_BK_RA);
        std::vector<double> bl(n, -1.0), bu(n, 1.0);
        bk[at] = k.bk;
        bl[at] = k.bl;
        bu[at] = k.bu;
        SCOPED_TRACE(testing::Message() << (var ? "variable " : "constraint ") << at << " key "
                                        << k.bk << ' ' << k.bl << ' ' << k.bu);
        kvrtask_t items = nullptr;
        ASSERT_EQ(KVR_makeemptytask(env, &items), KVR_RES_OK);
        KVR_putresponsefunc(items, Reports::fn, &rep);
        ASSERT_EQ(KVR_appendcons(items, n), KVR_RES_OK);
        ASSERT_EQ(KVR_appendvars(items, n), KVR_RES_OK);
        rep.codes.clear();
        const KVRrescode_enum want =
            var ? KVR_putvarboundslice(items, 0, n, bk.data(), bl.data(), bu.data())
                : KVR_putconboundslice(items, 0, n, bk.data(), bl.data(), bu.data());
        const std::vector<KVRrescode_enum> reports = rep.codes;
        const std::vector<int32_t> rk(n, KVR_BK_RA);
        const std::vector<double> rl(n, -1.0), ru(n, 1.0);
        const std::vector<int32_t> empty(n, 0);  // no entries in A
        rep.codes.clear();
        EXPECT_EQ(KVR_inputdata(task, 0, 0, n, n, nullptr, 0.0, empty.data(), empty.data(),
                                nullptr, nullptr, var ? rk.data() : bk.data(), var ? rl.data() : bl.data(),
                                var ? ru.data() : bu.data(), var ? bk.data() : rk.data(),
                                var ? bl.data() : rl.data(), var ? bu.data() : ru.data()),
                  want);
        EXPECT_EQ(rep.codes, reports);
        if (want == KVR_RES_OK) {
          if (var)
            ASSERT_EQ(KVR_putconboundslice(items, 0, n, rk.data(), rl.data(), ru.data()),
                      KVR_RES_OK);
          else
            ASSERT_EQ(KVR_putvarboundslice(items, 0, n, rk.data(), rl.data(), ru.data()),
                      KVR_RES_OK);
          EXPECT_EQ(snapshot(task), snapshot(items));
        }
        EXPECT_EQ(KVR_deletetask(&items), KVR_RES_OK);
      }
    }
  }
}

// Without constraints no column is read; without c the objective is zero.
TEST_F(BulkInput, NoConstraintsAndNoObjective) {
  rep.codes.clear();
  ASSERT_EQ(KVR_inputdata(task, 0, 0, 0, 4, nullptr, 2.0, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, bkx, blx, bux),
            KVR_RES_OK);
  EXPECT_TRUE(rep.codes.empty());
  double cj = -1, cfix = 0;
  int32_t bk = -1;
  KVR_getcj(task, 3, &cj);
  KVR_getcfix(task, &cfix);
  KVR_getvarbound(task, 3, &bk, nullptr, nullptr);
  EXPECT_EQ(cj, 0.0);
  EXPECT_EQ(cfix, 2.0);
  EXPECT_EQ(bk, KVR_BK_UP);
}

TEST_F(BulkInput, ProblemTypeTable) {
  auto type = [&] {
    int32_t t = -1;
    EXPECT_EQ(KVR_getprobtype(task, &t), KVR_RES_OK);
    return t;
  };
  ASSERT_EQ(KVR_appendcons(task, 2), KVR_RES_OK);
  ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
  EXPECT_EQ(type(), KVR_PROBTYPE_LO);
  ASSERT_EQ(KVR_putvartype(task, 0, KVR_VAR_TYPE_INT), KVR_RES_OK);  // integers do not count
  EXPECT_EQ(type(), KVR_PROBTYPE_LO);
  ASSERT_EQ(KVR_putqobjij(task, 1, 0, 1.0), KVR_RES_OK);
  EXPECT_EQ(type(), KVR_PROBTYPE_QO);
  EXPECT_EQ(kovradat_checkmixed(task), KVR_RES_OK);
  const int32_t i[] = {2}, j[] = {2};
  const double v[] = {1.0};
  ASSERT_EQ(KVR_putqconk(task, 1, 1, i, j, v), KVR_RES_OK);
  EXPECT_EQ(type(), KVR_PROBTYPE_QCQO);
  const int32_t mem[] = {2};
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0.0, 1, mem), KVR_RES_OK);
  EXPECT_EQ(type(), KVR_PROBTYPE_MIXED);
  EXPECT_EQ(kovradat_checkmixed(task), KVR_RES_ERR_MIXED_CONIC_AND_NL);
  ASSERT_EQ(KVR_putqcon(task, 0, nullptr, nullptr, nullptr, nullptr), KVR_RES_OK);
  ASSERT_EQ(KVR_putqobj(task, 0, nullptr, nullptr, nullptr), KVR_RES_OK);
  EXPECT_EQ(type(), KVR_PROBTYPE_CONIC);
  EXPECT_FALSE(kovradat_islinear(task));

  // A semidefinite variable alone makes a task conic too.
  kvrtask_t sdp = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &sdp), KVR_RES_OK);
  const int32_t dim[] = {2};
  ASSERT_EQ(KVR_appendbarvars(sdp, 1, dim), KVR_RES_OK);
  int32_t t = -1;
  ASSERT_EQ(KVR_getprobtype(sdp, &t), KVR_RES_OK);
  EXPECT_EQ(t, KVR_PROBTYPE_CONIC);
  EXPECT_EQ(KVR_deletetask(&sdp), KVR_RES_OK);
  EXPECT_EQ(KVR_getprobtype(nullptr, &t), KVR_RES_ERR_NULL_TASK);
}

}  // namespace kovrainput_test
