#include "api/kovradef.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kovradef_test_cpp {

// The values a template consumes, in the letters of kovradef_code::args, plus the
// brace groups it carries ("wjp", "p", ...). Any conversion outside the library's
// dialect (such as "%d") makes the result "?".
struct conversions {
  std::string args;
  std::vector<std::string> braces;
};

conversions parse(const char *tmpl) {
  conversions out;
  for (const char *p = tmpl; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    if (*p == '{') {
      const char *close = std::strchr(p, '}');
      if (close == nullptr) return {"?", {}};
      std::string letters(p + 1, close);
      if (letters.empty() || letters.find_first_not_of("wjp") != std::string::npos)
        return {"?", {}};
      out.braces.push_back(letters);
      p = close + 1;
      if (*p != 'e' && *p != 'f') return {"?", {}};
    }
    switch (*p) {
      case 'i': out.args += 'i'; break;
      case 'l': case 'I': out.args += 'l'; break;
      case 'L': case 'U': out.args += 'u'; break;
      case 's': out.args += 's'; break;
      case 'e': case 'f': out.args += 'd'; break;
      default: return {"?", {}};
    }
  }
  return out;
}

bool isoneline(const char *s) {
  for (; *s != '\0'; ++s)
    if (static_cast<unsigned char>(*s) < 0x20 || static_cast<unsigned char>(*s) > 0x7e)
      return false;
  return true;
}

std::string prefixof(KVRresponse_enum cls) {
  switch (cls) {
    case KVR_RESPONSE_OK: return "KVR_RES_OK";
    case KVR_RESPONSE_WRN: return "KVR_RES_WRN_";
    case KVR_RESPONSE_ERR: return "KVR_RES_ERR_";
    case KVR_RESPONSE_TRM: return "KVR_RES_TRM_";
    default: return "?";
  }
}

TEST(KovradefTable, HoldsTheCodesOfEachClassInTheirRanges) {
  const kovradef_code *t = kovradef_codetable();
  std::map<KVRresponse_enum, int> count;
  std::map<KVRresponse_enum, std::pair<int32_t, int32_t>> range;
  std::set<std::string> names;
  for (int k = 0; k < kovradef_numcodes; ++k) {
    const kovradef_code &c = t[k];
    const KVRresponse_enum cls = kovradef_responseclass(c.value);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::string(c.name).rfind(prefixof(cls), 0), 0u);
    EXPECT_TRUE(names.insert(c.name).second);
    auto [it, fresh] = range.try_emplace(cls, c.value, c.value);
    if (!fresh) {
      it->second.first = std::min(it->second.first, static_cast<int32_t>(c.value));
      it->second.second = std::max(it->second.second, static_cast<int32_t>(c.value));
    }
    ++count[cls];
    // Texts are single ASCII lines without a final newline that fit the lookups' buffers.
    for (const char *text : {c.desc, c.msgtemplate}) {
      EXPECT_GT(std::strlen(text), 0u);
      EXPECT_LT(std::strlen(text), static_cast<size_t>(KVR_MAX_STR_LEN));
      EXPECT_TRUE(isoneline(text)) << text;
    }
  }
  EXPECT_EQ(count[KVR_RESPONSE_OK], 1);
  EXPECT_EQ(count[KVR_RESPONSE_WRN], 61);
  EXPECT_EQ(count[KVR_RESPONSE_ERR], 429);
  EXPECT_EQ(count[KVR_RESPONSE_TRM], 13);
  EXPECT_EQ(range[KVR_RESPONSE_WRN], std::make_pair(50, 980));
  EXPECT_EQ(range[KVR_RESPONSE_ERR], std::make_pair(1035, 22010));
  EXPECT_EQ(range[KVR_RESPONSE_TRM], std::make_pair(100000, 100031));
}

TEST(KovradefTable, FindsExactlyTheListedValues) {
  const kovradef_code *t = kovradef_codetable();
  for (int k = 0; k < kovradef_numcodes; ++k) EXPECT_EQ(kovradef_findcode(t[k].value), &t[k]);
  // The values are sparse: nothing between or around them is a code.
  int found = 0;
  for (int32_t v = -10; v <= 100100; ++v) found += kovradef_findcode(v) != nullptr;
  EXPECT_EQ(found, kovradef_numcodes);
  for (int32_t v : {1, 49, 55, 999, 1000, 1058, 22001, 99999, 100003, 100032, INT32_MIN, INT32_MAX})
    EXPECT_EQ(kovradef_findcode(v), nullptr) << v;
}

TEST(KovradefTable, SampleRowsMatchTheirDocumentedTexts) {
  struct row {
    int32_t value;
    const char *name, *desc, *msgtemplate;
  };
  const row rows[] = {
      {0, "KVR_RES_OK", "No error occurred.", "No error occurred."},
      {51, "KVR_RES_WRN_LARGE_BOUND", "A numerically large bound value is specified.",
       "A numerically large bound value %{wjp}e is specified for %s '%s' (%i)."},
      {803, "KVR_RES_WRN_PRESOLVE_PRIMAL_PERTUBATIONS",
       "The presolve perturbed the bounds of the primal problem. This is an indication that the "
       "problem is nearly infeasible.",
       "The bounds of the constraints and variables was perturbed. The number of perturbations "
       "was %i and the total pertubation was %{p}e."},
      {970, "KVR_RES_WRN_MODIFIED_DOUBLE_PARAMETER",
       "A double parameter related to solver tolerances has a non-default value.",
       "The double parameter %s has value %{jp}e instead of default value %{jp}e."},
      {1035, "KVR_RES_ERR_OLDER_DLL", "The dynamic link library is older than the specified version.",
       "The dynamic link library version %i.%i.%i.%i is older than expected version %i.%i.%i.%i."},
      {1051, "KVR_RES_ERR_SPACE", "Out of space.",
       "A (potentially) large memory allocation has failed."},
      {1157, "KVR_RES_ERR_LP_FILE_FORMAT", "Syntax error in an LP file.",
       "Syntax error in an LP file at: %L:%L."},
      {1203, "KVR_RES_ERR_INDEX_IS_TOO_SMALL", "An index in an argument is too small.",
       "The index value %l occurring in argument '%s' is too small."},
      {1216, "KVR_RES_ERR_PARAM_IS_TOO_SMALL", "A parameter value is too small.",
       "The parameter value %s is too small for parameter '%s'."},
      {1230, "KVR_RES_ERR_INF_DOU_NAME", "A double information name is invalid.",
       "The  double information name '%s' is invalid."},
      {3000, "KVR_RES_ERR_INTERNAL", "An internal error occurred.",
       "An internal error occurred '%s'."},
      {20602, "KVR_RES_ERR_ACC_AFE_DOMAIN_MISMATCH",
       "There is a mismatch between between the number of affine expressions and total dimension "
       "of the domain(s).",
       "The number affine expressions is %l and the total dimension of the domain(s) is %l which "
       "is mismatch."},
      {20700, "KVR_RES_ERR_DJC_INVALID_INDEX", "A disjunctive constraint index is invalid.",
       "The disjunctive constraint index '%l' is invalid. It should belong to the range [0,%l[."},
      {22000, "KVR_RES_ERR_UNDEF_SOLUTION", "The required solution is not defined.",
       "The solution with code %i is not defined."},
      {100027, "KVR_RES_TRM_LOST_RACE", "Lost a race.", "Lost a race."},
      {100031, "KVR_RES_TRM_INTERNAL_STOP", "The optimizer terminated for internal reasons.",
       "The optimizer terminated for internal reasons."},
  };
  for (const row &r : rows) {
    const kovradef_code *c = kovradef_findcode(r.value);
    ASSERT_NE(c, nullptr) << r.value;
    EXPECT_STREQ(c->name, r.name);
    EXPECT_STREQ(c->desc, r.desc);
    EXPECT_STREQ(c->msgtemplate, r.msgtemplate);
  }
}

// Every template consumes exactly the values its report takes, in order; the
// brace conversions stand only where the reports supply their own integers.
TEST(KovradefTable, TemplatesMatchTheReportSignatures) {
  const std::map<std::string, std::vector<std::string>> braced = {
      {"KVR_RES_WRN_LARGE_BOUND", {"wjp"}},       {"KVR_RES_WRN_LARGE_LO_BOUND", {"wjp"}},
      {"KVR_RES_WRN_LARGE_UP_BOUND", {"wjp"}},    {"KVR_RES_WRN_LARGE_CON_FX", {"wjp"}},
      {"KVR_RES_WRN_LARGE_CJ", {"wjp"}},          {"KVR_RES_WRN_LARGE_AIJ", {"wjp"}},
      {"KVR_RES_WRN_LARGE_FIJ", {"wjp"}},         {"KVR_RES_WRN_SYM_MAT_LARGE", {"wjp"}},
      {"KVR_RES_WRN_MODIFIED_DOUBLE_PARAMETER", {"jp", "jp"}},
      {"KVR_RES_WRN_PRESOLVE_PRIMAL_PERTUBATIONS", {"p"}},
      {"KVR_RES_ERR_HUGE_AIJ", {"wjp"}},          {"KVR_RES_ERR_HUGE_C", {"wjp"}},
      {"KVR_RES_ERR_HUGE_FIJ", {"wjp"}},          {"KVR_RES_ERR_SYM_MAT_HUGE", {"wjp"}},
      {"KVR_RES_ERR_FIXED_BOUND_VALUES", {"wjp", "wjp"}},
  };
  const kovradef_code *t = kovradef_codetable();
  for (int k = 0; k < kovradef_numcodes; ++k) {
    const kovradef_code &c = t[k];
    const conversions got = parse(c.msgtemplate);
    EXPECT_EQ(got.args, c.args) << c.name << ": " << c.msgtemplate;
    auto it = braced.find(c.name);
    EXPECT_EQ(got.braces, it != braced.end() ? it->second : std::vector<std::string>{}) << c.name;
    if (kovradef_responseclass(c.value) == KVR_RESPONSE_TRM || c.value == KVR_RES_OK) {
      EXPECT_STREQ(c.args, "") << c.name;
    }
  }
}

// A few signatures from the report families, the unusual shapes among them.
TEST(KovradefTable, SignaturesOfSampleReports) {
  const std::pair<KVRrescode_enum, const char *> sample[] = {
      {KVR_RES_ERR_SPACE, ""},
      {KVR_RES_ERR_NEWER_DLL, "iiiiiiii"},
      {KVR_RES_ERR_INDEX_ARR_IS_TOO_LARGE, "isii"},
      {KVR_RES_ERR_LP_FILE_FORMAT, "uu"},
      {KVR_RES_ERR_LP_INDICATOR_VAR, "su"},
      {KVR_RES_ERR_HUGE_FIJ, "dli"},
      {KVR_RES_ERR_CONE_OVERLAP, "sisisi"},
      {KVR_RES_ERR_SYM_MAT_DUPLICATE, "iill"},
      {KVR_RES_ERR_FIRSTI, "l"},
      {KVR_RES_ERR_FIRSTJ, "i"},
      {KVR_RES_WRN_LARGE_AIJ, "dsisi"},
      {KVR_RES_WRN_ZEROS_IN_SPARSE_ROW, "lsis"},
      {KVR_RES_WRN_MODIFIED_DOUBLE_PARAMETER, "sdd"},
  };
  for (auto [code, args] : sample) EXPECT_STREQ(kovradef_findcode(code)->args, args) << code;
}

TEST(KovradefLookup, ResponseClassByRange) {
  const std::pair<int32_t, KVRresponse_enum> cases[] = {
      {0, KVR_RESPONSE_OK},        {1, KVR_RESPONSE_WRN},       {999, KVR_RESPONSE_WRN},
      {1000, KVR_RESPONSE_ERR},    {22010, KVR_RESPONSE_ERR},   {99999, KVR_RESPONSE_ERR},
      {100000, KVR_RESPONSE_TRM},  {100031, KVR_RESPONSE_TRM},  {-1, KVR_RESPONSE_TRM},
      {INT32_MIN, KVR_RESPONSE_TRM},
  };
  for (auto [code, cls] : cases) {
    int32_t got = KVR_RESPONSE_UNK;
    EXPECT_EQ(KVR_getresponseclass(static_cast<KVRrescode_enum>(code), &got), KVR_RES_OK);
    EXPECT_EQ(got, cls) << code;
  }
  EXPECT_EQ(KVR_getresponseclass(KVR_RES_ERR_SPACE, nullptr), KVR_RES_OK);
}

TEST(KovradefLookup, CodeDescriptionOfKnownAndUnknownCodes) {
  char name[KVR_MAX_STR_LEN], desc[KVR_MAX_STR_LEN];
  std::memset(name, 'x', sizeof name);
  std::memset(desc, 'x', sizeof desc);
  EXPECT_EQ(KVR_getcodedesc(KVR_RES_ERR_SPACE, name, desc), KVR_RES_OK);
  EXPECT_STREQ(name, "KVR_RES_ERR_SPACE");
  EXPECT_STREQ(desc, "Out of space.");

  const std::pair<int32_t, const char *> unknown[] = {
      {1, "No description for the code 1 is available."},
      {-1, "No description for the code -1 is available."},
      {100032, "No description for the code 100032 is available."},
      {INT32_MIN, "No description for the code -2147483648 is available."},
  };
  for (auto [code, text] : unknown) {
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(KVR_getcodedesc(static_cast<KVRrescode_enum>(code), name, desc), KVR_RES_OK);
    EXPECT_STREQ(desc, text);
    EXPECT_STREQ(name, "");
  }
}

TEST(KovradefLookup, NullBuffersAreSkipped) {
  char buf[KVR_MAX_STR_LEN];
  EXPECT_EQ(KVR_getcodedesc(KVR_RES_TRM_STALL, nullptr, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "The optimizer is terminated due to slow progress.");
  EXPECT_EQ(KVR_getcodedesc(KVR_RES_TRM_STALL, buf, nullptr), KVR_RES_OK);
  EXPECT_STREQ(buf, "KVR_RES_TRM_STALL");
  EXPECT_EQ(KVR_getcodedesc(static_cast<KVRrescode_enum>(7), nullptr, nullptr), KVR_RES_OK);
  EXPECT_EQ(KVR_getcodedesc(KVR_RES_OK, nullptr, nullptr), KVR_RES_OK);
  EXPECT_EQ(kovradef_msgtemplate(KVR_RES_ERR_SPACE, nullptr), KVR_RES_OK);
}

TEST(KovradefLookup, MessageTemplate) {
  char buf[KVR_MAX_STR_LEN];
  EXPECT_EQ(kovradef_msgtemplate(KVR_RES_ERR_INDEX_IS_TOO_LARGE, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "The index value %l occurring in argument '%s' is too large.");
  EXPECT_EQ(kovradef_msgtemplate(KVR_RES_OK, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "No error occurred.");
  for (int32_t code : {1, -1, 1058, 100032}) {
    EXPECT_EQ(kovradef_msgtemplate(code, buf), KVR_RES_OK);
    EXPECT_STREQ(buf, "No message for this code.") << code;
  }
}

// Values of the public enumerations that the sort and numbering rules decide.
TEST(KovraEnumerations, ValuesFixedByTheirOrderingRules) {
  const std::pair<int32_t, int32_t> cases[] = {
      {KVR_MAX_STR_LEN, 1024},
      {KVR_OFF, 0},
      {KVR_ON, 1},
      {KVR_OPTIMIZER_CONIC, 0},
      {KVR_OPTIMIZER_FREE, 2},
      {KVR_OPTIMIZER_MIXED_INT, 5},
      {KVR_OPTIMIZER_PRIMAL_SIMPLEX, 6},
      {KVR_SOL_STA_INTEGER_OPTIMAL, 9},
      {KVR_SK_INF, 6},
      {KVR_DOMAIN_SVEC_PSD_CONE, 12},
      {KVR_PAR_STR_TYPE, 3},
      {KVR_INF_LINT_TYPE, 2},
      {KVR_STREAM_WRN, 3},
      {KVR_RESPONSE_UNK, 4},
      {KVR_CALLBACK_BEGIN_INTPNT, 8},
      {KVR_CALLBACK_BEGIN_MIO, 10},
      {KVR_CALLBACK_END_MIO, 39},
      {KVR_CALLBACK_IM_LU, 63},
      {KVR_CALLBACK_WRITE_OPF, 92},
      {KVR_DINF_ANA_PRO_SCALARIZED_CONSTRAINT_MATRIX_DENSITY, 0},
      {KVR_DINF_WRITE_DATA_TIME, 100},
      {KVR_IINF_INTPNT_ITER, 16},
      {KVR_IINF_STO_NUM_A_REALLOC, 105},
      {KVR_LIINF_SIMPLEX_ITER, 20},
      {KVR_DPAR_DATA_TOL_C_HUGE, 12},
      {KVR_DPAR_DATA_TOL_CJ_LARGE, 13},
      {KVR_DPAR_SIM_LU_TOL_REL_PIV, 57},
      {KVR_DPAR_SIMPLEX_ABS_TOL_PIV, 58},
      {KVR_DPAR_UPPER_OBJ_CUT_FINITE_TRH, 60},
      {KVR_IPAR_ANA_SOL_BASIS, 0},
      {KVR_IPAR_WRITE_XML_MODE, 180},
      {KVR_SPAR_REMOTE_TLS_CERT, 13},
      {KVR_SPAR_REMOTE_TLS_CERT_PATH, 14},
      {KVR_SPAR_REMOTE_ZELMAR_HOST, 15},
      {KVR_SPAR_WRITE_LP_GEN_VAR_NAME, 24},
  };
  for (auto [got, want] : cases) EXPECT_EQ(got, want);
  // "_" sorts before the letters, whatever the byte order says.
  EXPECT_LT(KVR_IINF_MIO_NUM_REPEATED_PRESOLVE, KVR_IINF_MIO_NUMBIN);
  EXPECT_LT(KVR_IINF_OPT_NUMVAR, KVR_IINF_OPTIMIZE_RESPONSE);
  EXPECT_LT(KVR_IPAR_OPF_WRITE_SOL_ITR, KVR_IPAR_OPF_WRITE_SOLUTIONS);
}

}  // namespace kovradef_test_cpp
