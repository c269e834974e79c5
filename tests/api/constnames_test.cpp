// Symbolic names of the interface's constants, the list of all constants, the
// text conversions, and parameters set from name and value texts.
#include "api/constnames.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "api/kovradef.h"
#include "api/paramtable.h"

namespace constnames_test_cpp {

// One enumeration as seen through its translations.
struct group {
  const char *prefix;  // between "KVR_" and the member name
  const char *(*tostr)(int32_t);
  int32_t (*strto)(const char *, int32_t *);
  int32_t (*strtobare)(const char *, int32_t *);
  int32_t count;     // members
  int32_t maxvalue;  // largest value
  bool listed;       // its members are in the list of all constants
};

#define G(e, pfx, n, max, listed) \
  { pfx, constnames_##e##tostr, constnames_strto##e, constnames_strto##e##bare, n, max, listed }
const group kGroups[] = {
    G(response, "RESPONSE_", 5, 4, true),
    G(probtype, "PROBTYPE_", 5, 4, true),
    G(prosta, "PRO_STA_", 9, 8, true),
    G(solsta, "SOL_STA_", 10, 9, true),
    G(sk, "SK_", 7, 6, true),
    G(sol, "SOL_", 3, 2, true),
    G(solitem, "SOL_ITEM_", 8, 7, true),
    G(bk, "BK_", 5, 4, true),
    G(ct, "CT_", 7, 6, true),
    G(domain, "DOMAIN_", 13, 12, true),
    G(var, "VAR_", 2, 1, true),
    G(objectivesense, "OBJECTIVE_SENSE_", 2, 1, true),
    G(mark, "MARK_", 2, 1, true),
    G(pi, "PI_", 3, 2, true),
    G(symmattype, "SYMMAT_TYPE_", 1, 0, true),
    G(nametype, "NAME_TYPE_", 3, 2, true),
    G(uplo, "UPLO_", 2, 1, true),
    G(transpose, "TRANSPOSE_", 2, 1, true),
    G(onoff, "", 2, 1, true),
    G(optimizer, "OPTIMIZER_", 7, 6, true),
    G(bi, "BI_", 5, 4, true),
    G(intpnthotstart, "INTPNT_HOTSTART_", 4, 3, true),
    G(purify, "PURIFY_", 5, 4, true),
    G(startingpoint, "STARTING_POINT_", 4, 3, true),
    G(ordermethod, "ORDER_METHOD_", 6, 5, true),
    G(scaling, "SCALING_", 2, 1, true),
    G(scalingmethod, "SCALING_METHOD_", 2, 1, true),
    G(solve, "SOLVE_", 3, 2, true),
    G(simdegen, "SIM_DEGEN_", 5, 4, true),
    G(simreformulation, "SIM_REFORMULATION_", 4, 3, true),
    G(simexploitdupvec, "SIM_EXPLOIT_DUPVEC_", 3, 2, true),
    G(simhotstart, "SIM_HOTSTART_", 3, 2, true),
    G(simselection, "SIM_SELECTION_", 6, 5, true),
    G(presolvemode, "PRESOLVE_MODE_", 3, 2, true),
    G(checkconvexity, "CHECK_CONVEXITY_", 3, 2, true),
    G(branchdir, "BRANCH_DIR_", 8, 7, true),
    G(miomode, "MIO_MODE_", 2, 1, true),
    G(mionodeselection, "MIO_NODE_SELECTION_", 4, 3, true),
    G(mioqcqoreformulationmethod, "MIO_QCQO_REFORMULATION_METHOD_", 6, 5, true),
    G(miodatapermutationmethod, "MIO_DATA_PERMUTATION_METHOD_", 3, 2, true),
    G(miocontsol, "MIO_CONT_SOL_", 4, 3, true),
    G(sensitivitytype, "SENSITIVITY_TYPE_", 1, 0, true),
    G(compress, "COMPRESS_", 4, 3, true),
    G(mpsformat, "MPS_FORMAT_", 4, 3, true),
    G(writexmlmode, "WRITE_XML_MODE_", 2, 1, true),
    G(dataformat, "DATA_FORMAT_", 9, 8, true),
    G(solformat, "SOL_FORMAT_", 4, 3, true),
    G(iomode, "IOMODE_", 3, 2, true),
    G(stream, "STREAM_", 4, 3, true),
    G(lang, "LANG_", 2, 1, false),
    G(par, "PAR_", 4, 3, true),
    G(inf, "INF_", 3, 2, true),
    G(callback, "CALLBACK_", 90, 92, true),
    G(dinfitem, "DINF_", 101, 100, true),
    G(iinfitem, "IINF_", 106, 105, true),
    G(liinfitem, "LIINF_", 21, 20, true),
    G(dparam, "DPAR_", 61, 60, true),
    G(iparam, "IPAR_", 181, 180, true),
    G(sparam, "SPAR_", 25, 24, true),
    G(iinfprivate, "IINF_PRIVATE_", 122, 121, false),
    G(liinfprivate, "LIINF_PRIVATE_", 10, 9, false),
    G(dinfprivate, "DINF_PRIVATE_", 95, 94, false),
};
#undef G

std::string symvalue(const std::string &name) {
  char text[32] = "junk";
  return KVR_symnamtovalue(name.c_str(), text) ? text : "<missing:" + std::string(text) + ">";
}

// Every value of every enumeration, in a range well past its members, is
// translated to a name and back: through the bare name, the full name and the
// list of all constants. Misses and member counts come out as documented.
TEST(ConstNames, EveryEnumerationRoundTrips) {
  EXPECT_EQ(std::size(kGroups), 62u);  // and the response codes and limits: 64
  int32_t listed = 0;
  for (const group &g : kGroups) {
    SCOPED_TRACE(g.prefix);
    int32_t found = 0;
    EXPECT_EQ(g.tostr(-1), nullptr);
    EXPECT_EQ(g.tostr(INT32_MIN), nullptr);
    EXPECT_EQ(g.tostr(g.maxvalue + 1), nullptr);
    for (int32_t v = 0; v <= g.maxvalue + 20; ++v) {
      const char *name = g.tostr(v);
      if (!name) continue;
      ++found;
      const std::string full = std::string("KVR_") + g.prefix + name;
      int32_t back = -7;
      EXPECT_EQ(g.strtobare(name, &back), 1) << name;
      EXPECT_EQ(back, v) << name;
      back = -7;
      EXPECT_EQ(g.strto(full.c_str(), &back), 1) << full;
      EXPECT_EQ(back, v) << full;
      // The bare name is no full name, and a full name is no bare name.
      back = -7;
      if (*g.prefix) {
        EXPECT_EQ(g.strto(name, &back), 0) << name;
      }
      EXPECT_EQ(g.strtobare(full.c_str(), &back), 0) << full;
      EXPECT_EQ(back, -7);
      EXPECT_EQ(symvalue(full), g.listed ? std::to_string(v) : "<missing:>") << full;
    }
    EXPECT_EQ(found, g.count);
    if (g.listed) listed += found;
  }
  EXPECT_EQ(listed + kovradef_numcodes + 1, constnames_numsymcon);  // + KVR_MAX_STR_LEN
}

TEST(ConstNames, EveryResponseCodeRoundTrips) {
  const kovradef_code *codes = kovradef_codetable();
  std::set<int32_t> values;
  for (int32_t i = 0; i < kovradef_numcodes; ++i) {
    SCOPED_TRACE(codes[i].name);
    const char *name = constnames_rescodetostr(codes[i].value);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string("KVR_RES_") + name, codes[i].name);
    int32_t v = -7;
    EXPECT_EQ(constnames_strtorescode(codes[i].name, &v), 1);
    EXPECT_EQ(v, codes[i].value);
    v = -7;
    EXPECT_EQ(constnames_strtorescodebare(name, &v), 1);
    EXPECT_EQ(v, codes[i].value);
    EXPECT_EQ(symvalue(codes[i].name), std::to_string(codes[i].value));
    values.insert(codes[i].value);
  }
  // Values that are no code have no name, across the whole range.
  int32_t named = 0;
  for (int32_t v = -5; v <= 100040; ++v) {
    const bool is = constnames_rescodetostr(v) != nullptr;
    named += is;
    if (is != (values.count(v) == 1)) ADD_FAILURE() << v;
  }
  EXPECT_EQ(named, kovradef_numcodes);
}

TEST(ConstNames, NamedLookupsAreExact) {
  struct row {
    int32_t (*fn)(const char *, int32_t *);
    const char *text;
    int32_t result, value;
  };
  const row rows[] = {
      {constnames_strtosolsta, "KVR_SOL_STA_OPTIMAL", 1, 1},
      {constnames_strtosolsta, "KVR_SOL_STA_optimal", 0, -7},
      {constnames_strtosolsta, "KVR_SOL_STA_OPTIMAL ", 0, -7},
      {constnames_strtosolsta, "KVR_SOL_STA_", 0, -7},
      {constnames_strtosolsta, "OPTIMAL", 0, -7},
      {constnames_strtosolstabare, "OPTIMAL", 1, 1},
      {constnames_strtosolsta, "KVR_SOL_ITR", 0, -7},
      {constnames_strtoonoff, "KVR_ON", 1, 1},
      {constnames_strtoonoff, "KVR_OFF", 0 + 1, 0},
      {constnames_strtoonoff, "KVR_", 0, -7},
      {constnames_strtoonoff, "KVR_ONN", 0, -7},
      {constnames_strtolimits, "KVR_MAX_STR_LEN", 1, 1024},
      {constnames_strtolimitsbare, "MAX_STR_LEN", 1, 1024},
      {constnames_strtorescode, "KVR_RES_ERR_SPACE", 1, KVR_RES_ERR_SPACE},
      {constnames_strtorescode, "KVR_ERR_SPACE", 0, -7},
      {constnames_strtoiinfitem, "KVR_IINF_MIO_NUMBIN", 1, KVR_IINF_MIO_NUMBIN},
      {constnames_strtoiinfitem, "KVR_DINF_BI_TIME", 0, -7},
      {constnames_strtoiparam, "KVR_IPAR_NUM_THREADS", 1, KVR_IPAR_NUM_THREADS},
  };
  for (const row &r : rows) {
    int32_t v = -7;
    EXPECT_EQ(r.fn(r.text, &v), r.result) << r.text;
    EXPECT_EQ(v, r.value) << r.text;
  }
  EXPECT_STREQ(constnames_rescodetostr(0), "OK");
  EXPECT_STREQ(constnames_rescodetostr(100031), "TRM_INTERNAL_STOP");
  EXPECT_STREQ(constnames_rescodetostr(65), "WRN_NAME_MAX_LEN");
  for (int32_t v : {1, 49, 100032, -1}) EXPECT_EQ(constnames_rescodetostr(v), nullptr) << v;
  for (int32_t v : {9, 38, 62, 93}) EXPECT_EQ(constnames_callbacktostr(v), nullptr) << v;
  EXPECT_STREQ(constnames_symmattypetostr(0), "SPARSE");
  EXPECT_STREQ(constnames_iinfprivatetostr(0), "BI_DUAL_INFO");
  EXPECT_STREQ(constnames_dinfprivatetostr(94), "SIMPLEX_PRIMAL_OBJ");
}

// The list stands by groups, each group's members together, in a fixed order.
TEST(ConstNames, ListOrderAndExtremes) {
  EXPECT_STREQ(constnames_symconname(0), "KVR_BI_NEVER");
  EXPECT_EQ(constnames_symconvalue(0), 0);
  EXPECT_STREQ(constnames_symconname(1310), "KVR_VAR_TYPE_INT");
  EXPECT_EQ(constnames_symconvalue(1310), 1);

  std::map<std::string, int32_t> at;
  size_t longest = 0;
  for (int32_t i = 0; i < constnames_numsymcon; ++i) {
    const std::string n = constnames_symconname(i);
    EXPECT_TRUE(at.emplace(n, i).second) << "twice: " << n;
    longest = std::max(longest, n.size());
  }
  EXPECT_EQ(longest, 60u);
  // The three codes that stand out of value order.
  EXPECT_EQ(at["KVR_RES_ERR_INV_SKN"], at["KVR_RES_ERR_INV_SKX"] + 1);
  EXPECT_EQ(at["KVR_RES_ERR_API_INTERNAL"], at["KVR_RES_ERR_API_FATAL_ERROR"] + 1);
  EXPECT_EQ(at["KVR_RES_TRM_NUM_MAX_NUM_INT_SOLUTIONS"], at["KVR_RES_TRM_MIO_NUM_BRANCHES"] + 1);
  // Groups in their places; orders that are not value order.
  EXPECT_LT(at["KVR_SIM_REFORMULATION_ON"], at["KVR_SIM_REFORMULATION_OFF"]);
  EXPECT_LT(at["KVR_ON"], at["KVR_OFF"]);
  EXPECT_LT(at["KVR_SOL_BAS"], at["KVR_SOL_ITR"]);
  EXPECT_EQ(at["KVR_OPTIMIZER_FREE"] + 1, at["KVR_OPTIMIZER_INTPNT"]);
  EXPECT_EQ(at["KVR_CALLBACK_BEGIN_ROOT_CUTGEN"], at["KVR_PURIFY_AUTO"] + 1);
  EXPECT_EQ(at["KVR_DPAR_DATA_TOL_CJ_LARGE"], at["KVR_DINF_REMOTE_TIME"] + 1);
  EXPECT_EQ(at["KVR_IPAR_AUTO_UPDATE_SOL_INFO"], at["KVR_IOMODE_READWRITE"] + 1);
  EXPECT_EQ(at["KVR_SPAR_DATA_FILE_NAME"], at["KVR_SOLVE_DUAL"] + 1);
  EXPECT_EQ(at["KVR_MAX_STR_LEN"] + 1, at["KVR_VAR_TYPE_CONT"]);

  // Count the runs of each prefix group: each group is one run.
  auto groupof = [](const std::string &n) {
    int32_t best = -1;
    size_t bestlen = 0;
    for (size_t g = 0; g < std::size(kGroups); ++g) {
      const std::string full = std::string("KVR_") + kGroups[g].prefix;
      int32_t v;
      if (kGroups[g].strto(n.c_str(), &v) && full.size() >= bestlen) {
        best = static_cast<int32_t>(g);
        bestlen = full.size();
      }
    }
    return best;
  };
  int32_t runs = 0, last = -2;
  for (int32_t i = 0; i < constnames_numsymcon; ++i) {
    int32_t g = groupof(constnames_symconname(i));
    if (g < 0 && std::strncmp(constnames_symconname(i), "KVR_RES_", 8) == 0) g = 1000;
    if (g < 0 && std::strcmp(constnames_symconname(i), "KVR_MAX_STR_LEN") == 0) g = 1001;
    ASSERT_GE(g, 0) << constnames_symconname(i);
    if (g != last) ++runs;
    last = g;
  }
  EXPECT_EQ(runs, 60);
}

// ---- Exported calls ----

struct TaskFixture : testing::Test {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  std::vector<std::pair<int32_t, std::string>> reports;

  static int32_t handler(void *h, KVRrescode_enum code, const char *text) {
    static_cast<TaskFixture *>(h)->reports.emplace_back(code, text);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_maketask(env, 0, 0, &task), KVR_RES_OK);
    task->respfunc = handler;
    task->resphandle = this;
  }
  void TearDown() override {
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
  std::string lastreport() const { return reports.empty() ? "" : reports.back().second; }
};

using SymbolCalls = TaskFixture;

TEST_F(SymbolCalls, ListAccess) {
  int32_t num = -1;
  size_t len = 0;
  EXPECT_EQ(KVR_getsymbcondim(env, &num, &len), KVR_RES_OK);
  EXPECT_EQ(num, 1311);
  EXPECT_EQ(len, 60u);

  char name[64];
  int32_t value = -7;
  EXPECT_EQ(KVR_getsymbcon(task, 0, 13, name, &value), KVR_RES_OK);
  EXPECT_STREQ(name, "KVR_BI_NEVER");
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(reports.empty());
  // One byte short: cut, value written, warned with both lengths.
  value = -7;
  EXPECT_EQ(KVR_getsymbcon(task, 0, 12, name, &value), KVR_RES_OK);
  EXPECT_STREQ(name, "KVR_BI_NEVE");
  EXPECT_EQ(value, 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, KVR_RES_WRN_NAME_MAX_LEN);
  EXPECT_NE(reports[0].second.find("length 12 is longer than the buffer of length 12"),
            std::string::npos)
      << reports[0].second;
  EXPECT_EQ(KVR_getsymbcon(task, 1310, 64, name, &value), KVR_RES_OK);
  EXPECT_STREQ(name, "KVR_VAR_TYPE_INT");
  EXPECT_EQ(value, 1);

  value = -7;
  EXPECT_EQ(KVR_getsymbcon(task, 1311, 64, name, &value), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_EQ(KVR_getsymbcon(task, -1, 64, name, &value), KVR_RES_ERR_INDEX_IS_TOO_SMALL);
  EXPECT_EQ(value, -7);
  EXPECT_EQ(KVR_getsymbcon(nullptr, 0, 64, name, &value), KVR_RES_ERR_NULL_TASK);

  char text[16] = "junk";
  EXPECT_EQ(KVR_symnamtovalue("KVR_RES_TRM_INTERNAL_STOP", text), 1);
  EXPECT_STREQ(text, "100031");
  EXPECT_EQ(KVR_symnamtovalue("KVR_ON", text), 1);
  EXPECT_STREQ(text, "1");
  EXPECT_EQ(KVR_symnamtovalue("kvr_on", text), 0);
  EXPECT_STREQ(text, "");
}

TEST_F(SymbolCalls, IntegerParameterValueNames) {
  struct row {
    int32_t param, value;
    const char *name;
  };
  const row rows[] = {
      {KVR_IPAR_OPTIMIZER, 2, "KVR_OPTIMIZER_FREE"},
      {KVR_IPAR_OPTIMIZER, 7, ""},
      {KVR_IPAR_OPTIMIZER, -1, ""},
      {KVR_IPAR_PRESOLVE_LINDEP_USE, 0, "KVR_OFF"},
      {KVR_IPAR_MIO_QCQO_REFORMULATION_METHOD, 3,
       "KVR_MIO_QCQO_REFORMULATION_METHOD_EIGEN_VAL_METHOD"},
      {KVR_IPAR_PRESOLVE_USE, 2, "KVR_PRESOLVE_MODE_FREE"},
      {KVR_IPAR_LOG, 1, ""},
      {181, 0, ""},
      {-1, 0, ""},
  };
  for (const row &r : rows) {
    char buf[KVR_MAX_STR_LEN] = "junk";
    EXPECT_EQ(KVR_iparvaltosymnam(nullptr, r.param, r.value, buf),
              KVR_RES_OK);
    EXPECT_STREQ(buf, r.name) << r.param << " " << r.value;
  }
  // Every symbolic parameter's limits are exactly its enumeration's values, and
  // each member is accepted as a value of it.
  int32_t symbolic = 0;
  for (int32_t i = 0; i < 181; ++i) {
    const char *prefix = constnames_iparamprefix(i);
    if (!prefix) continue;
    ++symbolic;
    SCOPED_TRACE(constnames_iparamtostr(i));
    const paramtable_int &p = paramtable_ints[i];
    EXPECT_EQ(p.check, PARAMTABLE_CHECK_RANGE);
    EXPECT_EQ(p.minimum, 0);
    char name[KVR_MAX_STR_LEN];
    for (int32_t v = -1; v <= p.maximum + 1; ++v) {
      KVR_iparvaltosymnam(nullptr, i, v, name);
      EXPECT_EQ(name[0] != '\0', v >= 0 && v <= p.maximum) << v;
      if (!name[0]) continue;
      EXPECT_EQ(std::strncmp(name + 4, prefix, std::strlen(prefix)), 0) << name;
      int32_t back = -7, found = 0, valid = 0, index = -7;
      constnames_parseintparam(constnames_iparamtostr(i), name + 4, &index, &back, &found, &valid);
      EXPECT_EQ(valid, 1) << name;
      EXPECT_EQ(back, v) << name;
    }
  }
  EXPECT_EQ(symbolic, 108);
}

TEST(ConstNames, IntegerParameterSymbolsForFileWriters) {
  struct row {
    int32_t param, value, result;
    const char *name, *prefix, *symbol;
  };
  const row rows[] = {
      {KVR_IPAR_OPTIMIZER, 3, 1, "OPTIMIZER", "OPTIMIZER_", "FREE_SIMPLEX"},
      {KVR_IPAR_OPTIMIZER, 7, 0, "OPTIMIZER", nullptr, nullptr},
      {KVR_IPAR_OPTIMIZER, -1, 0, "OPTIMIZER", nullptr, nullptr},
      {KVR_IPAR_PRESOLVE_LINDEP_USE, 1, 1, "PRESOLVE_LINDEP_USE", "", "ON"},
      {KVR_IPAR_LOG, -5, 1, "LOG", nullptr, nullptr},
      {181, 0, 0, nullptr, nullptr, nullptr},
      {-1, 0, 0, nullptr, nullptr, nullptr},
  };
  auto same = [](const char *a, const char *b) {
    return a == b || (a && b && std::strcmp(a, b) == 0);
  };
  for (const row &r : rows) {
    const char *name = "x", *prefix = "x", *symbol = "x";
    EXPECT_EQ(constnames_iparamsymbol(r.param, r.value, &name, &prefix, &symbol), r.result);
    EXPECT_TRUE(same(name, r.name)) << r.param << " " << r.value;
    EXPECT_TRUE(same(prefix, r.prefix)) << r.param << " " << r.value;
    EXPECT_TRUE(same(symbol, r.symbol)) << r.param << " " << r.value;
  }
}

TEST_F(SymbolCalls, TextConversions) {
  char buf[KVR_MAX_STR_LEN];
  EXPECT_EQ(KVR_probtypetostr(task, KVR_PROBTYPE_CONIC, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "CONIC (conic optimization problem)");
  EXPECT_EQ(KVR_probtypetostr(task, 5, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "INVALID");
  EXPECT_EQ(KVR_prostatostr(nullptr, KVR_PRO_STA_PRIM_INFEAS_OR_UNBOUNDED, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "PRIMAL_INFEASIBLE_OR_UNBOUNDED");
  EXPECT_EQ(KVR_prostatostr(nullptr, -1, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "INVALID CODE(-1)");
  EXPECT_EQ(KVR_solstatostr(nullptr, KVR_SOL_STA_INTEGER_OPTIMAL, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "INTEGER_OPTIMAL");
  EXPECT_EQ(KVR_solstatostr(nullptr, 10, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "INVALID code(10)");
  EXPECT_EQ(KVR_solstatostr(nullptr, KVR_SOL_STA_OPTIMAL, nullptr), KVR_RES_OK);

  EXPECT_EQ(KVR_bktostr(task, KVR_BK_RA, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "RA");
  EXPECT_EQ(KVR_bktostr(task, 5, buf), KVR_RES_ERR_INV_BK);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(lastreport(), "5 is an invalid bound key.");

  const char *keys[] = {"UN", "BS", "SB", "LL", "UL", "EQ", "**"};
  for (int32_t k = 0; k < 7; ++k) {
    int32_t back = KVR_SK_UNK;
    EXPECT_EQ(KVR_sktostr(task, k, buf), KVR_RES_OK);
    EXPECT_STREQ(buf, keys[k]);
    EXPECT_EQ(KVR_strtosk(task, buf, &back), KVR_RES_OK);
    EXPECT_EQ(back, k);
  }
  EXPECT_EQ(KVR_sktostr(task, 7, buf), KVR_RES_ERR_INV_SK);
  EXPECT_STREQ(buf, "");
  int32_t sk = KVR_SK_BAS;
  EXPECT_EQ(KVR_strtosk(task, "bs", &sk), KVR_RES_ERR_INV_SK_STR);
  EXPECT_EQ(sk, 7);
  EXPECT_EQ(lastreport(), "'bs' is an invalid status key string.");

  EXPECT_EQ(KVR_conetypetostr(task, KVR_CT_ZERO, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "KVR_CT_ZERO");
  std::strcpy(buf, "keep");
  EXPECT_EQ(KVR_conetypetostr(task, 7, buf), KVR_RES_ERR_CONE_TYPE);
  EXPECT_STREQ(buf, "keep");
  int32_t ct = KVR_CT_QUAD;
  EXPECT_EQ(KVR_strtoconetype(task, "KVR_CT_DPOW", &ct), KVR_RES_OK);
  EXPECT_EQ(ct, KVR_CT_DPOW);
  EXPECT_EQ(KVR_strtoconetype(task, "DPOW", &ct), KVR_RES_ERR_CONE_TYPE_STR);
  EXPECT_EQ(ct, KVR_CT_DPOW);

  EXPECT_EQ(KVR_callbackcodetostr(KVR_CALLBACK_WRITE_OPF, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "KVR_CALLBACK_WRITE_OPF");
  EXPECT_EQ(KVR_callbackcodetostr(-1, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "[UNDEFINED CODE]");
  EXPECT_EQ(KVR_callbackcodetostr(KVR_CALLBACK_BEGIN_BI, nullptr), KVR_RES_OK);

  for (auto r : {KVR_probtypetostr(nullptr, KVR_PROBTYPE_LO, buf),
                 KVR_bktostr(nullptr, KVR_BK_LO, buf), KVR_conetypetostr(nullptr, KVR_CT_QUAD, buf),
                 KVR_strtoconetype(nullptr, "KVR_CT_QUAD", &ct),
                 KVR_sktostr(nullptr, KVR_SK_BAS, buf), KVR_strtosk(nullptr, "BS", &sk)})
    EXPECT_EQ(r, KVR_RES_ERR_NULL_TASK);
}

// ---- Parameters from text ----

using ParamText = TaskFixture;

enum kind { INT, DOU, STR };
struct target {
  kind type;
  int32_t index;
};

std::string valueof(kvrtask_t task, target t) {
  switch (t.type) {
    case INT:
      return std::to_string(task->params.intval[t.index]);
    case DOU: {
      char b[64];
      std::snprintf(b, sizeof b, "%.17g", task->params.douval[t.index]);
      return b;
    }
    case STR:
      return task->params.strval[t.index] ? task->params.strval[t.index] : "";
  }
  return "";
}

struct setcase {
  const char *name, *value;
  KVRrescode_enum result;
  target where;
  const char *expect;  // the stored value on success
};

// Each failing row must leave the parameter as it was.
void runcases(kvrtask_t task, const std::vector<setcase> &cases,
              KVRrescode_enum (*set)(kvrtaskt *, const char *, const char *)) {
  for (const setcase &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = '" + c.value + "'");
    const std::string before = valueof(task, c.where);
    EXPECT_EQ(set(task, c.name, c.value), c.result);
    EXPECT_EQ(valueof(task, c.where), c.result == KVR_RES_OK ? c.expect : before);
  }
}

TEST_F(ParamText, PutParamTable) {
  const target threads{INT, KVR_IPAR_NUM_THREADS}, opt{INT, KVR_IPAR_OPTIMIZER},
      lindep{INT, KVR_IPAR_PRESOLVE_LINDEP_USE}, maxtime{DOU, KVR_DPAR_OPTIMIZER_MAX_TIME},
      pfeas{DOU, KVR_DPAR_INTPNT_TOL_PFEAS}, stat{STR, KVR_SPAR_STAT_NAME},
      host{STR, KVR_SPAR_REMOTE_ZELMAR_HOST};
  const std::vector<setcase> cases = {
      // Name forms.
      {" KVR_IPAR_NUM_THREADS ", "4", KVR_RES_OK, threads, "4"},
      {"iparam.num_threads", "5", KVR_RES_OK, threads, "5"},
      {"iparam. NUM_ threads", "6", KVR_RES_OK, threads, "6"},
      {"KVR_IPAR_num_threads", "4", KVR_RES_ERR_PARAM_NAME, threads, ""},
      {"NUM_THREADS", "4", KVR_RES_ERR_PARAM_NAME, threads, ""},
      {"IPARAM.num_threads", "4", KVR_RES_ERR_PARAM_NAME, threads, ""},
      {"KVR_DPAR_NUM_THREADS", "4", KVR_RES_ERR_PARAM_NAME, threads, ""},
      {"", "4", KVR_RES_ERR_PARAM_NAME, threads, ""},
      // Integers: the whole text, within the 32-bit range and the limits.
      {"KVR_IPAR_NUM_THREADS", " +7", KVR_RES_OK, threads, "7"},
      {"KVR_IPAR_NUM_THREADS", "4 ", KVR_RES_OK, threads, "4"},  // blanks alike on both sides
      {"KVR_IPAR_NUM_THREADS", "\t 9\t", KVR_RES_OK, threads, "9"},
      {"KVR_IPAR_NUM_THREADS", "4 4", KVR_RES_ERR_PARAM_VALUE_STR, threads, ""},
      {"KVR_IPAR_NUM_THREADS", "0x10", KVR_RES_ERR_PARAM_VALUE_STR, threads, ""},
      {"KVR_IPAR_NUM_THREADS", "4294967300", KVR_RES_ERR_PARAM_VALUE_STR, threads, ""},
      {"KVR_IPAR_NUM_THREADS", "-2147483649", KVR_RES_ERR_PARAM_VALUE_STR, threads, ""},
      {"KVR_IPAR_NUM_THREADS", "2147483647", KVR_RES_OK, threads, "2147483647"},
      {"KVR_IPAR_NUM_THREADS", "-1", KVR_RES_ERR_PARAM_IS_TOO_SMALL, threads, ""},
      {"KVR_IPAR_NUM_THREADS", "", KVR_RES_ERR_PARAM_VALUE_STR, threads, ""},  // no number
      {"KVR_IPAR_NUM_THREADS", "  ", KVR_RES_ERR_PARAM_VALUE_STR, threads, ""},
      // Symbolic values: any full constant name, judged by the limits.
      {"KVR_IPAR_OPTIMIZER", "KVR_OPTIMIZER_FREE_SIMPLEX", KVR_RES_OK, opt, "3"},
      {"KVR_IPAR_OPTIMIZER", "OPTIMIZER_FREE", KVR_RES_ERR_PARAM_VALUE_STR, opt, ""},
      {"KVR_IPAR_OPTIMIZER", "kvr_optimizer_free", KVR_RES_ERR_PARAM_VALUE_STR, opt, ""},
      {"KVR_IPAR_OPTIMIZER", "KVR_SOL_STA_INTEGER_OPTIMAL", KVR_RES_ERR_PARAM_IS_TOO_LARGE, opt,
       ""},
      {"KVR_IPAR_OPTIMIZER", "KVR_SK_INF", KVR_RES_OK, opt, "6"},
      {"KVR_IPAR_PRESOLVE_LINDEP_USE", "KVR_OFF", KVR_RES_OK, lindep, "0"},
      {"KVR_IPAR_PRESOLVE_LINDEP_USE", " KVR_ON ", KVR_RES_OK, lindep, "1"},
      {"KVR_IPAR_PRESOLVE_LINDEP_USE", "", KVR_RES_ERR_PARAM_VALUE_STR, lindep, ""},
      {"KVR_IPAR_PRESOLVE_LINDEP_USE", "ON", KVR_RES_ERR_PARAM_VALUE_STR, lindep, ""},
      // Doubles: the whole text, decimal or the words for infinity and NaN.
      {"KVR_DPAR_OPTIMIZER_MAX_TIME", "1.5e2", KVR_RES_OK, maxtime, "150"},
      {"dparam.optimizer_max_time", "inf", KVR_RES_OK, maxtime, "inf"},
      {"KVR_DPAR_OPTIMIZER_MAX_TIME", "-Infinity", KVR_RES_OK, maxtime, "-inf"},
      {"KVR_DPAR_INTPNT_TOL_PFEAS", "1e-8 ", KVR_RES_OK, pfeas, "1e-08"},
      {"KVR_DPAR_INTPNT_TOL_PFEAS", " 2e-8", KVR_RES_OK, pfeas, "2e-08"},
      {"KVR_DPAR_OPTIMIZER_MAX_TIME", "", KVR_RES_ERR_PARAM_VALUE_STR, maxtime, ""},
      {"KVR_DPAR_OPTIMIZER_MAX_TIME", " ", KVR_RES_ERR_PARAM_VALUE_STR, maxtime, ""},
      {"KVR_DPAR_OPTIMIZER_MAX_TIME", "1 e2", KVR_RES_ERR_PARAM_VALUE_STR, maxtime, ""},
      {"KVR_DPAR_INTPNT_TOL_PFEAS", "1,5e-8", KVR_RES_ERR_PARAM_VALUE_STR, pfeas, ""},
      {"KVR_DPAR_INTPNT_TOL_PFEAS", "tiny", KVR_RES_ERR_PARAM_VALUE_STR, pfeas, ""},
      {"KVR_DPAR_INTPNT_TOL_PFEAS", "KVR_ON", KVR_RES_ERR_PARAM_VALUE_STR, pfeas, ""},
      {"KVR_DPAR_INTPNT_TOL_PFEAS", "2.5e-9", KVR_RES_OK, pfeas, "2.5000000000000001e-09"},
      // Strings: the host may set every one, the protected ones included.
      {"KVR_SPAR_STAT_NAME", " my name ", KVR_RES_OK, stat, " my name "},
      {"sparam.remote_zelmar_host", "http://solver:30080", KVR_RES_OK, host, "http://solver:30080"},
  };
  runcases(task, cases,
           [](kvrtaskt *t, const char *n, const char *v) { return KVR_putparam(t, n, v); });
  EXPECT_EQ(KVR_putparam(nullptr, "KVR_IPAR_LOG", "1"), KVR_RES_ERR_NULL_TASK);
  // No value text is no number; for a string parameter it is the empty string.
  EXPECT_EQ(KVR_putparam(task, "KVR_IPAR_LOG", nullptr), KVR_RES_ERR_PARAM_VALUE_STR);
  EXPECT_EQ(KVR_putparam(task, "KVR_DPAR_MIO_MAX_TIME", nullptr), KVR_RES_ERR_PARAM_VALUE_STR);
  EXPECT_EQ(KVR_putparam(task, "KVR_SPAR_STAT_NAME", nullptr), KVR_RES_OK);
  EXPECT_EQ(valueof(task, stat), "");
  EXPECT_EQ(KVR_putparam(task, nullptr, "1"), KVR_RES_ERR_PARAM_NAME);
}

TEST_F(ParamText, PutParamReportsNameAndValue) {
  EXPECT_EQ(KVR_putparam(task, "KVR_IPAR_LOG ", "many"), KVR_RES_ERR_PARAM_VALUE_STR);
  EXPECT_EQ(lastreport(),
            "The parameter value string 'many' for parameter KVR_IPAR_LOG is incorrect.");
  EXPECT_EQ(KVR_putparam(task, " KVR_IPAR_NOPE", "1"), KVR_RES_ERR_PARAM_NAME);
  EXPECT_EQ(lastreport(), "The parameter name 'KVR_IPAR_NOPE' is invalid.");
  // A name that does not fit the working copy matches nothing, even where its
  // first 1023 characters would.
  const std::string longname = "KVR_IPAR_LOG" + std::string(1100, 'X');
  EXPECT_EQ(KVR_putparam(task, longname.c_str(), "1"), KVR_RES_ERR_PARAM_NAME);
  const std::string blanks = "KVR_IPAR_LOG" + std::string(1100, ' ');
  EXPECT_EQ(KVR_putparam(task, blanks.c_str(), "3"), KVR_RES_OK);
  EXPECT_EQ(task->params.intval[KVR_IPAR_LOG], 3);
}

// Decimal texts do not follow the process locale.
TEST_F(ParamText, DecimalsIgnoreTheLocale) {
  const std::string old = std::setlocale(LC_NUMERIC, nullptr);
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    // Not installed: build it where the C library looks first.
    const std::string dir = testing::TempDir() + "kovralocale";
    const std::string cmd = "mkdir -p " + dir + " && localedef -i de_DE -f UTF-8 " + dir +
                            "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) setenv("LOCPATH", dir.c_str(), 1);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
      GTEST_SKIP() << "no locale with a decimal comma";
  }
  char probe[8];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  ASSERT_STREQ(probe, "0,5");
  const KVRrescode_enum a = KVR_putparam(task, "KVR_DPAR_OPTIMIZER_MAX_TIME", "2.5");
  const KVRrescode_enum b = constnames_putprefixedparam(task, "KVR_DPAR_MIO_MAX_TIME", "0.5");
  std::setlocale(LC_NUMERIC, old.c_str());
  EXPECT_EQ(a, KVR_RES_OK);
  EXPECT_EQ(b, KVR_RES_OK);
  EXPECT_EQ(task->params.douval[KVR_DPAR_OPTIMIZER_MAX_TIME], 2.5);
  EXPECT_EQ(task->params.douval[KVR_DPAR_MIO_MAX_TIME], 0.5);
}

TEST_F(ParamText, PrefixedParamTable) {
  const target threads{INT, KVR_IPAR_NUM_THREADS}, opt{INT, KVR_IPAR_OPTIMIZER},
      lindep{INT, KVR_IPAR_PRESOLVE_LINDEP_USE}, maxtime{DOU, KVR_DPAR_OPTIMIZER_MAX_TIME},
      objname{STR, KVR_SPAR_READ_MPS_OBJ_NAME};
  const std::vector<setcase> cases = {
      {"KVR_IPAR_NUM_THREADS", "8 threads", KVR_RES_OK, threads, "8"},
      {"KVR_IPAR_NUM_THREADS", "eight", KVR_RES_ERR_PARAM_VALUE_STR, threads, ""},
      {"KVR_IPAR_NUM_THREADS", "4294967297", KVR_RES_ERR_PARAM_VALUE_STR, threads, ""},
      {"NUM_THREADS", "8", KVR_RES_ERR_PARAM_NAME, threads, ""},
      {"iparam.num_threads", "8", KVR_RES_ERR_PARAM_NAME, threads, ""},
      {"KVR_IPAR_NUM_THREADS ", "8", KVR_RES_ERR_PARAM_NAME, threads, ""},
      {"KVR_IPAR_OPTIMIZER", "2", KVR_RES_ERR_PARAM_VALUE_STR, opt, ""},
      {"KVR_IPAR_OPTIMIZER", "KVR_OPTIMIZER_free", KVR_RES_ERR_PARAM_VALUE_STR, opt, ""},
      {"KVR_IPAR_OPTIMIZER", "KVR_SIM_DEGEN_FREE", KVR_RES_ERR_PARAM_VALUE_STR, opt, ""},
      {"KVR_IPAR_OPTIMIZER", "KVR_OPTIMIZER_CONIC", KVR_RES_OK, opt, "0"},
      {"KVR_IPAR_PRESOLVE_LINDEP_USE", "KVR_OFF", KVR_RES_OK, lindep, "0"},
      {"KVR_IPAR_PRESOLVE_LINDEP_USE", "OFF", KVR_RES_ERR_PARAM_VALUE_STR, lindep, ""},
      {"KVR_DPAR_OPTIMIZER_MAX_TIME", "12.5 seconds", KVR_RES_OK, maxtime, "12.5"},
      {"KVR_DPAR_OPTIMIZER_MAX_TIME", "", KVR_RES_ERR_PARAM_VALUE_STR, maxtime, ""},
      {"KVR_SPAR_READ_MPS_OBJ_NAME", "cost", KVR_RES_OK, objname, "cost"},
  };
  runcases(task, cases, constnames_putprefixedparam);
}

// A file may not set the string parameters that send the task elsewhere or
// name the files the library writes; the host may.
TEST_F(ParamText, FilesCannotSetProtectedStrings) {
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_MAX_NUM_WARNINGS, -1), KVR_RES_OK);  // no cap
  int32_t protectedcount = 0;
  for (int32_t i = 0; i < 25; ++i) {
    const std::string name = constnames_sparamtostr(i);
    SCOPED_TRACE(name);
    const bool want = name.starts_with("REMOTE_") || name.ends_with("_FILE_NAME") ||
                      name == "STAT_NAME" || name == "MIO_DEBUG_STRING";
    EXPECT_EQ(constnames_isprotectedstrparam(i), want ? 1 : 0);
    protectedcount += want;
    ASSERT_EQ(KVR_putstrparam(task, i, "host-set"), KVR_RES_OK);
    reports.clear();
    const std::string full = "KVR_SPAR_" + name;
    EXPECT_EQ(constnames_putprefixedparam(task, full.c_str(), "from-file"), KVR_RES_OK);
    EXPECT_EQ(valueof(task, {STR, i}), want ? "host-set" : "from-file");
    if (want) {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].first, KVR_RES_WRN_PARAM_STR_VALUE);
      EXPECT_NE(reports[0].second.find(full), std::string::npos) << reports[0].second;
    } else {
      EXPECT_TRUE(reports.empty());
    }
  }
  EXPECT_EQ(protectedcount, 14);
  EXPECT_EQ(constnames_putfilestrparam(task, KVR_SPAR_REMOTE_TLS_CERT, "evil"), KVR_RES_OK);
  EXPECT_EQ(valueof(task, {STR, KVR_SPAR_REMOTE_TLS_CERT}), "host-set");
  // A warning the response handler turns into a failure is returned.
  task->respfunc = [](void *, KVRrescode_enum, const char *) -> int32_t { return 1; };
  EXPECT_EQ(constnames_putfilestrparam(task, KVR_SPAR_DATA_FILE_NAME, "x"),
            KVR_RES_WRN_PARAM_STR_VALUE);
  EXPECT_EQ(valueof(task, {STR, KVR_SPAR_DATA_FILE_NAME}), "host-set");
}

TEST_F(ParamText, ParseForTaskFiles) {
  struct row {
    const char *name, *value;
    int32_t found, valid, ivalue;
  };
  const row ints[] = {
      {"OPTIMIZER", "OPTIMIZER_FREE", 1, 1, KVR_OPTIMIZER_FREE},
      {"OPTIMIZER", "XXXXXXXXXXFREE", 1, 0, -7},
      {"OPTIMIZER", "FREE", 1, 0, -7},
      {"OPTIMIZER", "KVR_OPTIMIZER_FREE", 1, 0, -7},
      {"OPTIMIZER", "2", 1, 0, -7},
      {"PRESOLVE_LINDEP_USE", "ON", 1, 1, 1},
      {"NUM_THREADS", "12 cores", 1, 1, 12},
      {"NUM_THREADS", "-1", 1, 0, -1},
      {"NUM_THREADS", "", 1, 0, -7},
      {"NUM_THREADS", "4294967297", 1, 0, -7},
      {"MAX_NUM_WARNINGS", "-5", 1, 1, -5},
      {"KVR_IPAR_NUM_THREADS", "1", 0, 0, -7},
      {"num_threads", "1", 0, 0, -7},
  };
  for (const row &r : ints) {
    SCOPED_TRACE(std::string(r.name) + " = " + r.value);
    int32_t index = -7, ivalue = -7, found = -7, valid = -7;
    constnames_parseintparam(r.name, r.value, &index, &ivalue, &found, &valid);
    EXPECT_EQ(found, r.found);
    EXPECT_EQ(valid, r.valid);
    EXPECT_EQ(ivalue, r.ivalue);
    int32_t expectindex = -7;
    constnames_strtoiparambare(r.name, &expectindex);
    EXPECT_EQ(index, expectindex);
  }

  struct drow {
    const char *name, *value;
    int32_t found, valid;
    double dvalue;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const drow dous[] = {
      {"OPTIMIZER_MAX_TIME", "[3ff0000000000000] 1.000000e+00", 1, 1, 1.0},
      {"OPTIMIZER_MAX_TIME", "[3FF0000000000000", 1, 0, -7},
      {"OPTIMIZER_MAX_TIME", "[3ff00000000000000]", 1, 0, -7},
      {"OPTIMIZER_MAX_TIME", "[]", 1, 1, 0.0},
      {"OPTIMIZER_MAX_TIME", "[1]", 1, 1, 4.9406564584124654e-324},
      {"OPTIMIZER_MAX_TIME", "nan", 1, 1, nan},
      {"OPTIMIZER_MAX_TIME", "2.5s", 1, 1, 2.5},
      {"OPTIMIZER_MAX_TIME", "s", 1, 0, -7},
      {"INTPNT_TOL_PFEAS", "nan", 1, 0, nan},
      {"INTPNT_TOL_PFEAS", "1e-9", 1, 1, 1e-9},
      {"INTPNT_TOL_PFEAS", "-1e-9", 1, 0, -1e-9},
      {"intpnt_tol_pfeas", "1e-9", 0, 0, -7},
  };
  for (const drow &r : dous) {
    SCOPED_TRACE(std::string(r.name) + " = " + r.value);
    int32_t index = -7, found = -7, valid = -7;
    double d = -7;
    constnames_parsedouparam(task->dtoa, r.name, r.value, &index, &d, &found, &valid);
    EXPECT_EQ(found, r.found);
    EXPECT_EQ(valid, r.valid);
    if (std::isnan(r.dvalue))
      EXPECT_TRUE(std::isnan(d));
    else
      EXPECT_EQ(d, r.dvalue);
  }

  int32_t index = -7, found = -7;
  constnames_findstrparam("STAT_KEY", &index, &found);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(index, KVR_SPAR_STAT_KEY);
  index = -7;
  constnames_findstrparam("KVR_SPAR_STAT_KEY", &index, &found);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(index, -7);
}

TEST_F(ParamText, IntegerLiteralsAndFullNames) {
  struct row {
    const char *text;
    int32_t ok, value;
  };
  const row rows[] = {
      {"-12", 1, -12},
      {"0x1F", 1, 31},
      {"0x1f", 1, 31},
      {"017", 1, 15},
      {"08", 0, -7},
      {" 5", 0, -7},
      {"5 ", 0, -7},
      {"", 1, 0},
      {"+", 1, 0},
      {"0", 1, 0},
      {"0x", 1, 0},
      {"0X1F", 0, -7},
      {"2147483647", 1, INT32_MAX},
      {"-2147483648", 1, INT32_MIN},
      {"2147483648", 0, -7},
      {"0x100000000", 0, -7},
      {"4294967297", 0, -7},
  };
  for (const row &r : rows) {
    int32_t v = -7;
    EXPECT_EQ(constnames_parseinteger(r.text, &v), r.ok) << r.text;
    EXPECT_EQ(v, r.value) << r.text;
  }

  const target log{INT, KVR_IPAR_LOG}, opt{INT, KVR_IPAR_OPTIMIZER};
  const std::vector<setcase> cases = {
      {"KVR_IPAR_LOG", "0x10", KVR_RES_OK, log, "16"},
      {"KVR_IPAR_OPTIMIZER", "KVR_OPTIMIZER_MIXED_INT", KVR_RES_OK, opt, "5"},
      {"KVR_IPAR_OPTIMIZER", "KVR_ON", KVR_RES_ERR_PARAM_VALUE_STR, opt, ""},
      {"KVR_IPAR_LOG", "KVR_ON", KVR_RES_ERR_PARAM_VALUE_STR, log, ""},
      {"iparam.log", "1", KVR_RES_ERR_PARAM_NAME_INT, log, ""},
      {"KVR_DPAR_MIO_MAX_TIME", "1", KVR_RES_ERR_PARAM_NAME_INT, log, ""},
  };
  runcases(task, cases, constnames_putintparamfullname);
}

}  // namespace constnames_test_cpp
