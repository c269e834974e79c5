// Writing JSON solution documents: the emitter's bytes (numbers, escapes,
// layout, a target that takes nothing), the words, the parameter and
// information members, the solution members of each type, the exact text of
// a small document, and the failures of KVR_writejsonsol.
#include "api/kovrawjson.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "api/kovrainfo.h"
#include "api/kovrasol.h"
#include "api/paramtable.h"

#include "pythonjson.h"

namespace kovrajsonwrite_test {

// Takes every byte and returns n, which tells the Writer that the whole block was accepted. The
// handle must point at a std::string that lives as long as the Writer. Appending by length keeps
// zero bytes that a C string copy would cut off.
size_t appendbytes(void *handle, const void *data, size_t n) {
  static_cast<std::string *>(handle)->append(static_cast<const char *>(data), n);
  return n;
}
// Reports 0 accepted bytes for any block. It never looks at the handle, so its users can pass
// nullptr there.
size_t refusebytes(void *, const void *, size_t) { return 0; }

// Gives each test its own environment and an empty task, plus helpers that collect what the
// emitter or the document writer produces in a string.
class JsonWriting : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
  }
  void TearDown() override {
    // The task goes first because it was made in the environment that the next line deletes.
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
  // What body writes through an emitter.
  template <typename Body>
  std::string emit(bool pretty, Body body) {
    // Declared before the writers, so the string is still alive when the buffer hands over its
    // last bytes.
    std::string text;
    KVR::IO::Writer target(task->sys, &text, appendbytes, nullptr, nullptr);
    {
      // Nothing here calls flush, so short output reaches text only when the block ends and
      // buffered is destroyed. Returning from inside the block would risk reading text too early.
      KVR::IO::BufferedWriter buffered(&target, 32768);
      KVR::json::Emitter e(task, &buffered, pretty);
      body(e);
    }
    return text;
  }
  // Sets the indentation parameter on the task itself, so the chosen layout stays in force for
  // later writes in the same test. EXPECT is used because ASSERT cannot appear in a function that
  // returns a value.
  std::string document(bool pretty = false) {
    EXPECT_EQ(KVR_putintparam(task, KVR_IPAR_WRITE_JSON_INDENTATION, pretty ? KVR_ON : KVR_OFF),
              KVR_RES_OK);
    std::string text;
    KVR::IO::Writer target(task->sys, &text, appendbytes, nullptr, nullptr);
    kovrawjson_writesolution(task, &target);
    return text;
  }
  // The text of "Task/solutions" in a compact document.
  std::string solutions() {
    // The cut depends on the compact layout and on "Task/information" following the solutions
    // directly. The result starts at the key and leaves out the comma before it as well as the
    // comma after it.
    const std::string doc = document();
    const size_t from = doc.find("\"Task/solutions\":");
    const size_t to = doc.find(",\"Task/information\"");
    // Without this test a missing key would make substr throw. The empty result makes the caller's
    // comparison fail with a readable message instead.
    if (from == std::string::npos || to == std::string::npos) return "";
    return doc.substr(from, to - from);
  }
  // Both handles start as null because GoogleTest runs TearDown even when an ASSERT in SetUp has
  // failed, and the handles must then have a defined value.
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
};

TEST_F(JsonWriting, NumbersInShortestForm) {
  const double inf = std::numeric_limits<double>::infinity();
  // The pairs sit on both sides of the switch to exponent form: 0.0001 stays plain while 0.00001
  // becomes 1e-05, and 1e15 is written out while 1e16 is not. Infinities and NaN come out as
  // quoted words because JSON has no number for them, and the sign of a NaN is dropped while that
  // of -0.0 is kept.
  const struct {
    double value;
    const char *text;
  } cases[] = {{0.0, "0"},
               {-0.0, "-0"},
               {1.0, "1"},
               {1.5, "1.5"},
               {100.0, "100"},
               {0.1, "0.1"},
               {1.0 / 3.0, "0.3333333333333333"},
               {0.0001, "0.0001"},
               {0.00001, "1e-05"},
               {1e15, "1000000000000000"},
               {1e16, "1e+16"},
               {1e30, "1e+30"},
               {-1e30, "-1e+30"},
               {1e100, "1e+100"},
               {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
               {std::numeric_limits<double>::denorm_min(), "5e-324"},
               {inf, "\"inf\""},
               {-inf, "\"-inf\""},
               {std::nan(""), "\"nan\""},
               {-std::nan(""), "\"nan\""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(emit(false, [&](KVR::json::Emitter &e) { e.writedouble(c.value); }), c.text);
  }
  EXPECT_EQ(emit(false,
                 [](KVR::json::Emitter &e) {
                   // The braces fix the argument type, so both the 32-bit and the 64-bit overload
                   // are called. The two minimum values matter because they cannot be negated
                   // within their own type.
                   e.writeint(int32_t{-1});
                   e.raw(' ');
                   e.writeint(std::numeric_limits<int32_t>::min());
                   e.raw(' ');
                   e.writeint(std::numeric_limits<int64_t>::min());
                   e.raw(' ');
                   e.writeint(int64_t{1234567890123});
                 }),
            "-1 -2147483648 -9223372036854775808 1234567890123");
}

TEST_F(JsonWriting, StringsEscapeOnlyWhatJsonRequires) {
  const std::string text("q\"b\\s/\x01\x1f\x7f\xc3\xa9\n\t\b\f\r", 16);
  // The explicit length 3 is needed because construction from a plain C string would stop at the
  // zero byte and leave only "a".
  const std::string withzero("a\0b", 3);
  EXPECT_EQ(emit(false,
                 [&](KVR::json::Emitter &e) {
                   e.writestring(text);
                   // The emitter puts nothing between two strings written in a row, which is why
                   // the expected text has two quotes side by side.
                   e.writestring(withzero);
                 }),
            "\"q\\\"b\\\\s/\\u0001\\u001f\x7f\xc3\xa9\\n\\t\\b\\f\\r\"\"a\\u0000b\"");
}

TEST_F(JsonWriting, LayoutPrettyAndCompact) {
  // An object member holding a number and a flat array, as in the documents.
  auto body = [](KVR::json::Emitter &e) {
    e.raw('{');
    // The last argument says whether a comma goes first. It is false for the first member of an
    // object, as here and for "n", and true for "v" and "e".
    e.beginmember("x", false);
    e.raw('{');
    e.writemember("n", int32_t{2}, false);
    const std::vector<double> v{1.0, 0.5};
    e.writemember("v", v, true);
    // Called after the last member, this puts the closing brace on its own line at the depth of
    // the enclosing object. In compact form it writes nothing.
    e.newline(0);
    e.raw('}');
    e.endmember();
    e.writemember("e", std::vector<int32_t>{}, true);
    e.newline(0);
    e.raw('}');
  };
  EXPECT_EQ(emit(true, body),
            "{\n   \"x\":{\n      \"n\":2,\n      \"v\":[1,0.5]\n   },\n   \"e\":[]\n}");
  EXPECT_EQ(emit(false, body), "{\"x\":{\"n\":2,\"v\":[1,0.5]},\"e\":[]}");
  auto deep = [](KVR::json::Emitter &e) {
    // Depth 2 at three columns each gives 6, and the 8 extra columns make the 14 spaces expected
    // below.
    e.depth = 2;
    e.newline(8);
  };
  EXPECT_EQ(emit(true, deep), "\n" + std::string(14, ' '));
  EXPECT_EQ(emit(false, deep), "");
}

TEST_F(JsonWriting, TargetThatTakesNothingStopsTheBuffer) {
  KVR::IO::Writer target(task->sys, nullptr, refusebytes, nullptr, nullptr);
  KVR::IO::BufferedWriter buffered(&target, 32768);
  KVR::json::Emitter e(task, &buffered, false);
  const std::string chunk(1000, 'a');
  // Each string takes 1002 bytes with its quotes, so the loop offers about 100000 bytes to a
  // buffer of 32768 and forces it to drain along the way. No call may throw here: the loss is kept
  // in ok until flush raises it.
  for (int k = 0; k < 100; ++k) e.writestring(chunk);
  EXPECT_FALSE(buffered.ok);
  // Bytes that the target refused must not pile up past the end of the buffer.
  EXPECT_LE(buffered.pending, buffered.capacity);
  EXPECT_THROW(buffered.flush(), KVR::IO::OutputError);
  // The document writer reports the loss instead of ending quietly.
  KVR::IO::Writer refusing(task->sys, nullptr, refusebytes, nullptr, nullptr);
  EXPECT_THROW(kovrawjson_writesolution(task, &refusing), KVR::IO::OutputError);
}

TEST_F(JsonWriting, Words) {
  EXPECT_EQ(kovrawjson_boundkeyword(KVR_BK_FR), "fr");
  // A key without a word gives an empty string, not an error. The solution test below relies on
  // the same rule for status keys.
  EXPECT_EQ(kovrawjson_boundkeyword(5), "");
  EXPECT_EQ(kovrawjson_conetypeword(KVR_CT_QUAD), "quad");
  // The older cone types and the domain types have separate tables, but a quadratic cone must read
  // "quad" in both.
  EXPECT_EQ(kovrawjson_domaintypeword(KVR_DOMAIN_QUADRATIC_CONE), "quad");
  EXPECT_EQ(kovrawjson_conetypeword(KVR_CT_ZERO), "zero");
  EXPECT_EQ(kovrawjson_domaintypeword(KVR_DOMAIN_RZERO), "rzero");
  EXPECT_EQ(kovrawjson_domaintypeword(KVR_DOMAIN_SVEC_PSD_CONE), "svecpsd");
  EXPECT_EQ(kovrawjson_domaintypeword(KVR_DOMAIN_DUAL_GEO_MEAN_CONE), "dgeom");
  EXPECT_EQ(kovrawjson_prostaword(KVR_PRO_STA_ILL_POSED), "ill_posed");
  EXPECT_EQ(kovrawjson_prostaword(KVR_PRO_STA_PRIM_INFEAS_OR_UNBOUNDED),
            "prim_infeas_or_unbounded");
  EXPECT_EQ(kovrawjson_solstaword(KVR_SOL_STA_PRIM_ILLPOSED_CER), "prim_illposed_cer");
  EXPECT_EQ(kovrawjson_solstaword(KVR_SOL_STA_INTEGER_OPTIMAL), "integer_optimal");
  EXPECT_EQ(kovrawjson_stakeyword(KVR_SK_SUPBAS), "supbas");
  EXPECT_EQ(kovrawjson_stakeyword(KVR_SK_UPR), "upr");
  EXPECT_EQ(kovrawjson_soltypeword(KVR_SOL_ITR), "interior");
  EXPECT_EQ(kovrawjson_vartypeword(KVR_VAR_TYPE_INT), "int");
  EXPECT_EQ(kovrawjson_objsenseword(KVR_OBJECTIVE_SENSE_MAXIMIZE), "max");
  int32_t major = 0, minor = 0, revision = 0;
  ASSERT_EQ(KVR_getversion(&major, &minor, &revision), KVR_RES_OK);
  EXPECT_EQ(kovrawjson_versiontriple(), (std::vector<int32_t>{major, minor, revision}));
}

// Counts the members of the object under key in a compact text (keys and
// values here hold no escaped quotes).
int countmembers(const std::string &text, const std::string &key) {
  // Returns -1 when the key is missing and 0 for an empty object, so neither can pass for a real
  // count. In {"a":1,"b":[2,3]} the comma inside the array lies at depth 1 and is skipped, which
  // leaves one comma and gives 2 members.
  size_t at = text.find("\"" + key + "\":{");
  if (at == std::string::npos) return -1;
  int commas = 0, depth = 0;
  bool any = false;
  // The offset covers the two quotes, the colon and the brace around the key, so the scan starts
  // with the first character inside the object.
  for (at += key.size() + 4; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      // Jumps to the closing quote, so that commas and brackets inside a string are not counted.
      at = text.find('"', at + 1);
      any = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // A closing bracket met at depth 0 belongs to the object being counted and ends the scan. At
      // any other depth it closes a nested value and lowers the depth.
      if (depth-- == 0) break;
    } else if (c == ',' && depth == 0) {
      ++commas;
    }
  }
  // Members are one more than the commas between them, except in an empty object, where no string
  // was seen.
  return any ? commas + 1 : 0;
}

TEST_F(JsonWriting, ParametersAndInformationAreWrittenWhole) {
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_ANA_SOL_BASIS, KVR_ON), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_NUM_THREADS, 3), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INTPNT_BASIS, KVR_BI_ALWAYS), KVR_RES_OK);
  ASSERT_EQ(KVR_putdouparam(task, KVR_DPAR_OPTIMIZER_MAX_TIME, 12.5), KVR_RES_OK);
  const std::string params = emit(false, [&](KVR::json::Emitter &e) {
    e.raw('{');
    EXPECT_TRUE(kovrawjson_writeparameters(task, e, false));
    e.raw('}');
  });
  // Holds for the compact layout as long as no name or value contains a space.
  EXPECT_EQ(params.find(' '), std::string::npos);
  EXPECT_EQ(params.rfind("{\"Task/parameters\":{\"iparam\":{", 0), 0u);
  // Comparing with the table size shows that parameters left at their defaults are written too,
  // not just the four set above.
  EXPECT_EQ(countmembers(params, "iparam"), PARAMTABLE_NUMINT);
  EXPECT_EQ(countmembers(params, "dparam"), PARAMTABLE_NUMDOU);
  // Values that have a symbolic name are written as that name in quotes, while a plain count such
  // as 3 stays a number.
  EXPECT_NE(params.find("\"ANA_SOL_BASIS\":\"ON\""), std::string::npos);
  EXPECT_NE(params.find("\"NUM_THREADS\":3,"), std::string::npos);
  EXPECT_NE(params.find("\"INTPNT_BASIS\":\"BI_ALWAYS\""), std::string::npos);
  EXPECT_NE(params.find("\"OPTIMIZER_MAX_TIME\":12.5"), std::string::npos);
  // No string parameter was set in this test, and the key for that group is then absent.
  EXPECT_EQ(params.find("sparam"), std::string::npos);

  const std::string pretty = emit(true, [&](KVR::json::Emitter &e) {
    e.raw('{');
    kovrawjson_writeparameters(task, e, false);
    e.newline(0);
    e.raw('}');
  });
  EXPECT_EQ(pretty.rfind("{\n   \"Task/parameters\":{\n      \"iparam\":{\n         \"", 0), 0u);
  EXPECT_NE(pretty.find("\n         \"ANA_SOL_BASIS\":\"ON\","), std::string::npos);

  // The value does not fit in 32 bits, so a narrowing step on the way to the text would show.
  kovrainfo_putliinf(task, KVR_LIINF_SIMPLEX_ITER, 1234567890123LL);
  const std::string doc = document();
  EXPECT_EQ(countmembers(doc, "int32"), KOVRAINFO_NUMIINF);
  EXPECT_EQ(countmembers(doc, "int64"), KOVRAINFO_NUMLIINF);
  EXPECT_EQ(countmembers(doc, "double"), KOVRAINFO_NUMDINF);
  EXPECT_NE(doc.find("\"SIMPLEX_ITER\":1234567890123"), std::string::npos);
}

TEST_F(JsonWriting, DocumentWithoutSolutions) {
  ASSERT_EQ(KVR_puttaskname(task, "a \"q\""), KVR_RES_OK);
  const std::string doc = document();
  // rfind with position 0 is a test for a prefix. It also shows that the information follows the
  // name directly when there is no solution.
  EXPECT_EQ(doc.rfind("{\"$schema\":\"https://kovra.org/json/solution/schema#\","
                      "\"Task/name\":\"a \\\"q\\\"\",\"Task/information\":{\"int32\":{",
                      0),
            0u);
  EXPECT_EQ(doc.back(), '}');
  EXPECT_EQ(doc.find('\n'), std::string::npos);
  // Passing null clears the name, and the member is still written with an empty string.
  ASSERT_EQ(KVR_puttaskname(task, nullptr), KVR_RES_OK);
  EXPECT_NE(document().find("\"Task/name\":\"\","), std::string::npos);
  const std::string pretty = document(true);
  EXPECT_EQ(pretty.substr(pretty.size() - 2), "\n}");
}

TEST_F(JsonWriting, InteriorSolutionPrettyText) {
  ASSERT_EQ(KVR_appendvars(task, 2), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
  const int32_t skc[] = {KVR_SK_UPR}, skx[] = {KVR_SK_BAS, KVR_SK_LOW};
  const double xx[] = {0.5, 0}, xc[] = {1}, y[] = {-1}, slc[] = {0}, suc[] = {1}, slx[] = {0, 2},
               sux[] = {0, 0}, snx[] = {0, 0};
  ASSERT_EQ(KVR_putsolution(task, KVR_SOL_ITR, skc, skx, nullptr, xc, xx, y, slc, suc, slx, sux,
                            snx),
            KVR_RES_OK);
  // KVR_putsolution was given only keys and values. Without these two calls both statuses would
  // read "unknown", as they do in the next test.
  kovrasol_putsolsta(task, KVR_SOL_ITR, KVR_SOL_STA_OPTIMAL);
  kovrasol_putprosta(task, KVR_SOL_ITR, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
  const std::string doc = document(true);
  // The fragment begins at the comma before the solutions and ends inside the next member, so the
  // joins on both sides are compared as well.
  const std::string expected =
      ",\n   \"Task/solutions\":{\n"
      "      \"interior\":{\n"
      "         \"prosta\":\"prim_and_dual_feas\",\n"
      "         \"solsta\":\"optimal\",\n"
      "         \"skc\":[\"upr\"],\n"
      "         \"skx\":[\"bas\",\"low\"],\n"
      "         \"xx\":[0.5,0],\n"
      "         \"xc\":[1],\n"
      "         \"y\":[-1],\n"
      "         \"slc\":[0],\n"
      "         \"suc\":[1],\n"
      "         \"slx\":[0,2],\n"
      "         \"sux\":[0,0],\n"
      "         \"snx\":[0,0]\n"
      "      }\n"
      "   },\n   \"Task/information\":{\n";
  EXPECT_NE(doc.find(expected), std::string::npos) << doc.substr(0, 700);
}

TEST_F(JsonWriting, MembersOfEachSolutionType) {
  ASSERT_EQ(KVR_appendvars(task, 2), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
  const int32_t members[] = {0, 1};
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0.0, 2, members), KVR_RES_OK);
  // A symmetric matrix of order n is packed into n(n+1)/2 values, so these orders take 6 values
  // and 1 value in "barx" and "bars".
  const int32_t dims[] = {3, 1};
  ASSERT_EQ(KVR_appendbarvars(task, 2, dims), KVR_RES_OK);
  ASSERT_EQ(KVR_appendafes(task, 2), KVR_RES_OK);
  int64_t r2 = -1, r0 = -1;
  ASSERT_EQ(KVR_appendrplusdomain(task, 2, &r2), KVR_RES_OK);
  ASSERT_EQ(KVR_appendrzerodomain(task, 0, &r0), KVR_RES_OK);
  ASSERT_EQ(KVR_appendaccseq(task, r2, 2, 0, nullptr), KVR_RES_OK);
  ASSERT_EQ(KVR_appendaccseq(task, r0, 0, 0, nullptr), KVR_RES_OK);

  // Only the basic solution: no comma before it, and no cone keys.
  const double one[] = {1, 1};
  // Putting xx alone is enough to bring the basic solution into the document. The other members
  // then show their defaults, "unk" and 0.
  ASSERT_EQ(KVR_putxx(task, KVR_SOL_BAS, one), KVR_RES_OK);
  EXPECT_EQ(solutions(),
            "\"Task/solutions\":{\"basic\":{\"prosta\":\"unknown\",\"solsta\":\"unknown\","
            "\"skc\":[\"unk\"],\"skx\":[\"unk\",\"unk\"],\"xx\":[1,1],\"xc\":[0],\"y\":[0],"
            "\"slc\":[0],\"suc\":[0],\"slx\":[0,0],\"sux\":[0,0]}}");

  // The integer solution has no duals and no conic members; a status key
  // outside the table is the empty word.
  ASSERT_EQ(KVR_deletesolution(task, KVR_SOL_BAS), KVR_RES_OK);
  ASSERT_EQ(KVR_putxx(task, KVR_SOL_ITG, one), KVR_RES_OK);
  // Writes through the returned pointer to place a status key that has no word in the table.
  kovrasol_getskx(task, KVR_SOL_ITG)[1] = 9;
  EXPECT_EQ(solutions(),
            "\"Task/solutions\":{\"integer\":{\"prosta\":\"unknown\",\"solsta\":\"unknown\","
            "\"skc\":[\"unk\"],\"skx\":[\"unk\",\"\"],\"xx\":[1,1],\"xc\":[0]}}");

  // The interior solution: cone keys, snx, ACC duals (an empty row for the
  // ACC of dimension 0) and packed matrix values, in that order.
  const double b0[] = {1, 2, 3, 4, 5, 6}, b1[] = {7};
  ASSERT_EQ(KVR_putxx(task, KVR_SOL_ITR, one), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarxj(task, KVR_SOL_ITR, 0, b0), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarxj(task, KVR_SOL_ITR, 1, b1), KVR_RES_OK);
  // The negative zero checks that the sign survives into the nested rows as -0.
  const double d0[] = {0.25, -0.0};
  ASSERT_EQ(KVR_putaccdoty(task, KVR_SOL_ITR, 0, d0), KVR_RES_OK);
  const std::string s = solutions();
  // The matrix duals were never put, so "bars" shows zeros in the same shape as "barx". The
  // integer solution from the step above is still there and must come after the interior one.
  EXPECT_NE(s.find("\"interior\":{\"prosta\":\"unknown\",\"solsta\":\"unknown\",\"skc\":[\"unk\"],"
                   "\"skx\":[\"unk\",\"unk\"],\"skn\":[\"unk\"],\"xx\":[1,1],\"xc\":[0],\"y\":[0],"
                   "\"slc\":[0],\"suc\":[0],\"slx\":[0,0],\"sux\":[0,0],\"snx\":[0,0],"
                   "\"doty\":[[0.25,-0],[]],\"barx\":[[1,2,3,4,5,6],[7]],"
                   "\"bars\":[[0,0,0,0,0,0],[0]]},\"integer\":{"),
            std::string::npos)
      << s;

  // Rows after the first line up under it, 8 columns beyond the key.
  const std::string pretty = document(true);
  // The 17 columns are the 9 of the key's indentation plus the 8 characters of "barx":[ including
  // its quotes.
  EXPECT_NE(pretty.find("\n         \"barx\":[[1,2,3,4,5,6],\n" + std::string(17, ' ') + "[7]],"),
            std::string::npos);
}

class JsonSolutionFiles : public JsonWriting {
 protected:
  void SetUp() override {
    JsonWriting::SetUp();
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and dir takes
    // the finished name afterwards.
    std::string tmpl = testing::TempDir() + "kovrajsonXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // The quotes keep a path with spaces in one shell word.
    const std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    JsonWriting::TearDown();
  }
  std::string dir;
};

void KVR_CALL collectlog(void *handle, const char *text) {
  *static_cast<std::string *>(handle) += text;
}

TEST_F(JsonSolutionFiles, FailuresAreReported) {
  std::string log;
  ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_LOG, &log, collectlog), KVR_RES_OK);
  ASSERT_EQ(KVR_appendvars(task, 1), KVR_RES_OK);
  const double one[] = {1};
  ASSERT_EQ(KVR_putxx(task, KVR_SOL_BAS, one), KVR_RES_OK);

  // The parent directory does not exist, so opening the file must fail.
  const std::string nodir = dir + "/missing/sol.jtask";
  EXPECT_EQ(KVR_writejsonsol(task, nodir.c_str()), KVR_RES_ERR_FILE_OPEN);
  EXPECT_NE(log.find("An error occurred while opening file '" + nodir + "'."), std::string::npos);
  // The start and end lines are both logged although the file was never opened.
  EXPECT_NE(log.find("Writing started."), std::string::npos);
  EXPECT_NE(log.find("Writing terminated."), std::string::npos);

  // A device that takes no byte: the loss is a write error, not success.
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(KVR_writejsonsol(task, "/dev/full"), KVR_RES_ERR_FILE_WRITE);
    KVRrescode_enum last = KVR_RES_OK;
    // The code must also be stored in the task as its last error, not just returned.
    ASSERT_EQ(KVR_getlasterror(task, &last, 0, nullptr, nullptr), KVR_RES_OK);
    EXPECT_EQ(last, KVR_RES_ERR_FILE_WRITE);
  }

  EXPECT_EQ(KVR_writejsonsol(nullptr, "x.jtask"), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_writejsonsol(task, nullptr), KVR_RES_ERR_INVALID_FILE_NAME);

  // The plain file holds the document.
  const std::string plain = dir + "/sol.jtask";
  ASSERT_EQ(KVR_writejsonsol(task, plain.c_str()), KVR_RES_OK);
  std::ifstream in(plain);
  std::stringstream text;
  text << in.rdbuf();
  // The file was written before this test first called document(), so under the default
  // indentation. The match therefore also shows that compact is the default.
  EXPECT_EQ(text.str(), document());
  pythonjson::expectloads({plain});
}

}  // namespace kovrajsonwrite_test
