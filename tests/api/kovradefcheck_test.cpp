// Argument checks and result mappings: index checks against the task's counts
// and against a range, internal results and store statuses to response codes,
// status-key and optimizer texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/kovra.h"
#include "api/kovradef.h"

namespace kovradefcheck_test_cpp {

// Runs the kovradef checks and mappings and compares each returned code with the expected one;
// where a task is passed, it also looks at what was reported on it. The fixture registers
// Handler::fn with the address of its own Handler, so a report made on the task leaves its code
// and text in h and raises h.calls. The counts in task->data are set by hand, without appending
// any variables or constraints. The result mappings run without a task, so only their return
// values are compared.
struct Handler {
  int32_t calls = 0;
  KVRrescode_enum code = KVR_RES_OK;
  std::string text;
  // The handle is the pointer given to KVR_putresponsefunc, so it must be a Handler that outlives
  // the task. Each report overwrites code and text, while calls keeps adding up until a test
  // resets it.
  static int32_t KVR_CALL fn(void *h, KVRrescode_enum code, const char *text) {
    auto *self = static_cast<Handler *>(h);
    self->calls += 1;
    self->code = code;
    self->text = text;
    return 0;
  }
};

class Checks : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    ASSERT_EQ(KVR_putresponsefunc(task, Handler::fn, &h), KVR_RES_OK);
    // With these counts the valid indices are 0 to 2 for variables, 0 to 1 for constraints and
    // none for cones. The table in the index test depends on them.
    task->data.numvar = 3;
    task->data.numcon = 2;
    task->data.numcone = 0;
  }
  void TearDown() override {
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Handler h;
};

TEST_F(Checks, IndexAgainstTheCountOfItsKind) {
  struct Case {
    int32_t kind, index;
    KVRrescode_enum expected;
  } cases[] = {
      {KVR_PI_VAR, 0, KVR_RES_OK},
      {KVR_PI_VAR, 2, KVR_RES_OK},
      {KVR_PI_VAR, 3, KVR_RES_ERR_INDEX_IS_TOO_LARGE},  // equal to the count
      {KVR_PI_CON, 2, KVR_RES_ERR_INDEX_IS_TOO_LARGE},
      {KVR_PI_CON, -1, KVR_RES_ERR_INDEX_IS_TOO_SMALL},
      {KVR_PI_CONE, 0, KVR_RES_ERR_INDEX_IS_TOO_LARGE},  // no cones: even 0
      {3, 0, KVR_RES_ERR_PRO_ITEM},                       // the kind comes first
      {-1, -5, KVR_RES_ERR_PRO_ITEM},
  };
  for (const Case &c : cases) {
    // Reset for each case, so the count below belongs to this call alone: an accepted index stays
    // silent, a refused one is reported exactly once.
    h.calls = 0;
    EXPECT_EQ(kovradef_checkindex("f", 1, task, "j", c.kind, c.index), c.expected)
        << c.kind << " " << c.index;
    EXPECT_EQ(h.calls, c.expected == KVR_RES_OK ? 0 : 1);
  }
  kovradef_checkindex("f", 1, task, "j", KVR_PI_VAR, 7);
  EXPECT_EQ(h.text, "The index value 7 occurring in argument 'j' is too large.");
}

TEST_F(Checks, IndexListStopsAtTheFirstElementOutOfRange) {
  const int32_t list[] = {0, 5, -2};
  // The 5 is refused first. The -2 behind it would give the too-small code, so the code returned
  // shows that the walk ended at the 5.
  EXPECT_EQ(kovradef_checkindexlist(task, "sub", 0, 4, 3, list), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_NE(h.text.find("value 5 "), std::string::npos) << h.text;
  EXPECT_EQ(kovradef_checkindexlist(task, "sub", 0, 4, 0, list), KVR_RES_OK);
  // A length of 0 or below reads no element, so the list may be null.
  EXPECT_EQ(kovradef_checkindexlist(task, "sub", 0, 4, -1, nullptr), KVR_RES_OK);
  // Length 2 leaves the -2 unread, and 5 is accepted below 6.
  EXPECT_EQ(kovradef_checkindexlist(task, "sub", 0, 6, 2, list), KVR_RES_OK);
  // Below a positive lower bound is too small, not too large.
  const int32_t above[] = {3, 1};
  EXPECT_EQ(kovradef_checkindexlist(task, "sub", 2, 6, 2, above), KVR_RES_ERR_INDEX_IS_TOO_SMALL);
  EXPECT_NE(h.text.find("value 1 "), std::string::npos) << h.text;
}

TEST_F(Checks, NullTaskIsRefusedWithoutAReport) {
  EXPECT_EQ(kovradef_checktask(nullptr), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(kovradef_checktask(task), KVR_RES_OK);
  EXPECT_EQ(h.calls, 0);
}

TEST(ResultMapping, InternalResultsToResponseCodes) {
  // Results 20 and 21 share one code. The neighbours 35 and 37 of the internal error 36, and the
  // negative -1, all map to the unknown code.
  const std::pair<int32_t, KVRrescode_enum> cases[] = {
      {0, KVR_RES_OK},
      {1, KVR_RES_ERR_SPACE},
      {4, KVR_RES_TRM_MAX_ITERATIONS},
      {9, KVR_RES_TRM_NUMERICAL_PROBLEM},
      {20, KVR_RES_ERR_BASIS},
      {21, KVR_RES_ERR_BASIS},
      {26, KVR_RES_ERR_BASIS_SINGULAR},
      {33, KVR_RES_TRM_INTERNAL_STOP},
      {35, KVR_RES_ERR_UNKNOWN},
      {36, KVR_RES_ERR_INTERNAL},
      {37, KVR_RES_ERR_UNKNOWN},
      {-1, KVR_RES_ERR_UNKNOWN},
  };
  for (auto [result, code] : cases)
    EXPECT_EQ(kovradef_optrescode("f", 1, nullptr, result), code) << result;
  EXPECT_EQ(kovradef_symmatrescode("f", 1, nullptr, 0), KVR_RES_OK);
  EXPECT_EQ(kovradef_symmatrescode("f", 1, nullptr, 3), KVR_RES_ERR_SPACE);
}

TEST_F(Checks, StatusKeyTexts) {
  // Room for a two-letter key and its terminator. After the first call str holds "SB", so the
  // empty text expected next shows that a refused key clears the buffer.
  char str[3] = "zz";
  EXPECT_EQ(kovradef_sktostr(task, KVR_SK_SUPBAS, str), KVR_RES_OK);
  EXPECT_STREQ(str, "SB");
  EXPECT_EQ(kovradef_sktostr(task, 7, str), KVR_RES_ERR_INV_SK);
  EXPECT_STREQ(str, "");
  EXPECT_EQ(kovradef_sktostr(task, -1, str), KVR_RES_ERR_INV_SK);
  EXPECT_EQ(h.calls, 2);

  int32_t sk = -1;
  EXPECT_EQ(kovradef_strtosk(task, "**", &sk), KVR_RES_OK);
  EXPECT_EQ(sk, KVR_SK_INF);
  EXPECT_EQ(kovradef_strtosk(task, "bs", &sk), KVR_RES_ERR_INV_SK_STR);
  // A failed lookup still writes sk: it changes from KVR_SK_INF to 7, a value kovradef_sktostr
  // refuses above.
  EXPECT_EQ(sk, 7);
  EXPECT_EQ(kovradef_strtosk(task, "BSX", &sk), KVR_RES_ERR_INV_SK_STR);
  EXPECT_EQ(h.calls, 2);  // no report for an unknown text
}

TEST(OptimizerNames, CopiedWithinTheBuffer) {
  char buf[32];
  // The size includes the terminator: 5 bytes hold four letters and the null.
  kovradef_optimizername(4, 5, buf);
  EXPECT_STREQ(buf, "inte");
  kovradef_optimizername(6, sizeof buf, buf);
  EXPECT_STREQ(buf, "primal simplex");
  kovradef_optimizername(7, sizeof buf, buf);
  EXPECT_STREQ(buf, "unknown");
  std::strcpy(buf, "keep");
  // Size 0 leaves no room even for a terminator, so nothing may be written.
  kovradef_optimizername(0, 0, buf);
  EXPECT_STREQ(buf, "keep");
}

}  // namespace kovradefcheck_test_cpp
