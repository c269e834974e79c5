// Information items and private statistics: counts, every item read back by
// value and by name, the errors of bad items, names and types, and the slot
// checks of the internal accessors.
#include "api/kovrainfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/constnames.h"
#include "api/kovra.h"

namespace kovrainfo_test_cpp {

struct Sink {
  std::string text;
  static void KVR_CALL fn(void *h, const char *s) { static_cast<Sink *>(h)->text += s; }
};

void KVR_CALL tostderr(void *, const char *s) { std::fputs(s, stderr); }

class Info : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_ERR, &err, Sink::fn), KVR_RES_OK);
  }
  void TearDown() override {
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
  size_t reports(const std::string &text) const {
    size_t n = 0;
    for (size_t at = err.text.find(text); at != std::string::npos;
         at = err.text.find(text, at + 1))
      ++n;
    return n;
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Sink err;
};

const KVRinf_enum kTypes[] = {KVR_INF_DOU_TYPE, KVR_INF_INT_TYPE, KVR_INF_LINT_TYPE};

TEST_F(Info, CountsMatchTheEnumerations) {
  const int32_t want[] = {101, 106, 21};
  for (int t = 0; t < 3; ++t) {
    int32_t n = -1;
    EXPECT_EQ(KVR_getinfmax(task, kTypes[t], &n), KVR_RES_OK);
    EXPECT_EQ(n, want[t]);
  }
  for (int32_t bad : {3, -1}) {
    int32_t n = -1;
    EXPECT_EQ(KVR_getinfmax(task, bad, &n), KVR_RES_ERR_INF_TYPE);
    EXPECT_EQ(n, 0);
  }
  EXPECT_EQ(reports("The information type 3 is invalid."), 1u);
}

// Walks every item of every type: its name, the name back to its value, and
// a distinct value stored through the accessors read back by value and by name.
TEST_F(Info, EveryItemReadsBackByValueAndByName) {
  const char *prefixes[] = {"KVR_DINF_", "KVR_IINF_", "KVR_LIINF_"};
  for (int t = 0; t < 3; ++t) {
    int32_t n = 0;
    ASSERT_EQ(KVR_getinfmax(task, kTypes[t], &n), KVR_RES_OK);
    for (int32_t i = 0; i < n; ++i) {
      SCOPED_TRACE(testing::Message() << "type " << t << " item " << i);
      double d = -1;
      int32_t v = -1;
      int64_t l = -1;
      // A new task holds zeros.
      if (t == 0) KVR_getdouinf(task, static_cast<KVRdinfitem_enum>(i), &d);
      if (t == 1) KVR_getintinf(task, static_cast<KVRiinfitem_enum>(i), &v);
      if (t == 2) KVR_getlintinf(task, static_cast<KVRliinfitem_enum>(i), &l);
      EXPECT_EQ(t == 0 ? d : t == 1 ? v : l, 0);

      char name[KVR_MAX_STR_LEN] = "";
      ASSERT_EQ(KVR_getinfname(task, kTypes[t], i, name), KVR_RES_OK);
      EXPECT_EQ(std::string(name).rfind(prefixes[t], 0), 0u) << name;
      int32_t back = -1;
      ASSERT_EQ(KVR_getinfindex(task, kTypes[t], name, &back), KVR_RES_OK) << name;
      EXPECT_EQ(back, i);

      if (t == 0) {
        kovrainfo_putdinf(task, i, 0.5 + i);
        ASSERT_EQ(KVR_getdouinf(task, static_cast<KVRdinfitem_enum>(i), &d), KVR_RES_OK);
        EXPECT_EQ(d, 0.5 + i);
        d = -1;
        ASSERT_EQ(KVR_getnadouinf(task, name, &d), KVR_RES_OK);
        EXPECT_EQ(d, 0.5 + i);
      } else if (t == 1) {
        kovrainfo_putiinf(task, i, 1000 + i);
        ASSERT_EQ(KVR_getintinf(task, static_cast<KVRiinfitem_enum>(i), &v), KVR_RES_OK);
        EXPECT_EQ(v, 1000 + i);
        v = -1;
        ASSERT_EQ(KVR_getnaintinf(task, name, &v), KVR_RES_OK);
        EXPECT_EQ(v, 1000 + i);
      } else {
        kovrainfo_putliinf(task, i, (int64_t{1} << 40) + i);
        ASSERT_EQ(KVR_getlintinf(task, static_cast<KVRliinfitem_enum>(i), &l), KVR_RES_OK);
        EXPECT_EQ(l, (int64_t{1} << 40) + i);
      }
    }
  }
  // Writing one item never touched another.
  for (int32_t i = 0; i < 101; ++i) EXPECT_EQ(kovrainfo_getdinf(task, i), 0.5 + i);
  for (int32_t i = 0; i < 106; ++i) EXPECT_EQ(kovrainfo_getiinf(task, i), 1000 + i);
  for (int32_t i = 0; i < 21; ++i) EXPECT_EQ(kovrainfo_getliinf(task, i), (int64_t{1} << 40) + i);

  char name[KVR_MAX_STR_LEN];
  ASSERT_EQ(KVR_getinfname(task, KVR_INF_INT_TYPE, 16, name), KVR_RES_OK);
  EXPECT_STREQ(name, "KVR_IINF_INTPNT_ITER");
  int32_t index = -1;
  ASSERT_EQ(KVR_getinfindex(task, KVR_INF_LINT_TYPE, "KVR_LIINF_SIMPLEX_ITER", &index),
            KVR_RES_OK);
  EXPECT_EQ(index, 20);
  EXPECT_EQ(err.text, "");
}

TEST_F(Info, ItemsOutOfRangeAreReported) {
  struct Case {
    KVRinf_enum type;
    int32_t item;
    KVRrescode_enum want;
    const char *text;  // expected in the report, or NULL
  } cases[] = {
      {KVR_INF_DOU_TYPE, 100, KVR_RES_OK, nullptr},
      {KVR_INF_DOU_TYPE, 101, KVR_RES_ERR_INF_DOU_INDEX,
       "The double information index 101 is out of range."},
      {KVR_INF_DOU_TYPE, -1, KVR_RES_ERR_INF_DOU_INDEX, nullptr},
      {KVR_INF_INT_TYPE, 105, KVR_RES_OK, nullptr},
      {KVR_INF_INT_TYPE, 106, KVR_RES_ERR_INF_INT_INDEX,
       "The integer information index 106 is out of range."},
      {KVR_INF_INT_TYPE, INT32_MIN, KVR_RES_ERR_INF_INT_INDEX, nullptr},
      {KVR_INF_LINT_TYPE, 20, KVR_RES_OK, nullptr},
      {KVR_INF_LINT_TYPE, 21, KVR_RES_ERR_INF_LINT_INDEX,
       "The long integer information index 21 is out of range."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " item " << c.item);
    err.text.clear();
    double d = -7;
    int32_t v = -7;
    int64_t l = -7;
    KVRrescode_enum r = c.type == KVR_INF_DOU_TYPE
                            ? KVR_getdouinf(task, static_cast<KVRdinfitem_enum>(c.item), &d)
                        : c.type == KVR_INF_INT_TYPE
                            ? KVR_getintinf(task, static_cast<KVRiinfitem_enum>(c.item), &v)
                            : KVR_getlintinf(task, static_cast<KVRliinfitem_enum>(c.item), &l);
    EXPECT_EQ(r, c.want);
    char name[KVR_MAX_STR_LEN] = "untouched";
    EXPECT_EQ(KVR_getinfname(task, c.type, c.item, name), c.want);
    if (c.want == KVR_RES_OK) continue;
    EXPECT_TRUE(d == -7 && v == -7 && l == -7);  // the output is not written
    EXPECT_STREQ(name, "untouched");
    if (c.text) {
      EXPECT_EQ(reports(c.text), 2u) << err.text;  // by value and by name
    }
  }
}

TEST_F(Info, NamesMustBeCompleteAndExact) {
  struct Case {
    const char *name;
    KVRinf_enum type;  // for KVR_getinfindex
    KVRrescode_enum want;
  } cases[] = {
      {"KVR_DINF_OPTIMIZER_TIME", KVR_INF_DOU_TYPE, KVR_RES_OK},
      {"OPTIMIZER_TIME", KVR_INF_DOU_TYPE, KVR_RES_ERR_INF_DOU_NAME},
      {"kvr_dinf_optimizer_time", KVR_INF_DOU_TYPE, KVR_RES_ERR_INF_DOU_NAME},
      {"KVR_DINF_OPTIMIZER_TIME ", KVR_INF_DOU_TYPE, KVR_RES_ERR_INF_DOU_NAME},
      {"KVR_DINF_", KVR_INF_DOU_TYPE, KVR_RES_ERR_INF_DOU_NAME},
      {"KVR_IINF_INTPNT_ITER", KVR_INF_DOU_TYPE, KVR_RES_ERR_INF_DOU_NAME},
      {"KVR_IINF_INTPNT_ITER", KVR_INF_INT_TYPE, KVR_RES_OK},
      {"KVR_LIINF_SIMPLEX_ITER", KVR_INF_INT_TYPE, KVR_RES_ERR_INF_INT_NAME},
      {"KVR_IINF_INTPNT_ITER", KVR_INF_LINT_TYPE, KVR_RES_ERR_INF_LINT_NAME},
  };
  kovrainfo_putdinf(task, KVR_DINF_OPTIMIZER_TIME, 2.5);
  kovrainfo_putiinf(task, KVR_IINF_INTPNT_ITER, 17);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    err.text.clear();
    int32_t index = -7;
    EXPECT_EQ(KVR_getinfindex(task, c.type, c.name, &index), c.want);
    if (c.want != KVR_RES_OK) {
      EXPECT_EQ(index, -7);
    }
    if (c.type == KVR_INF_LINT_TYPE) continue;
    err.text.clear();
    double d = -7;
    int32_t v = -7;
    KVRrescode_enum r = c.type == KVR_INF_DOU_TYPE ? KVR_getnadouinf(task, c.name, &d)
                                                   : KVR_getnaintinf(task, c.name, &v);
    EXPECT_EQ(r, c.want);
    if (c.want == KVR_RES_OK) {
      EXPECT_TRUE(d == 2.5 || v == 17);
      continue;
    }
    EXPECT_TRUE(d == -7 && v == -7);
    const char *what = c.type == KVR_INF_DOU_TYPE ? "double" : "integer";
    EXPECT_EQ(reports("The  " + std::string(what) + " information name '" + c.name +
                      "' is invalid."),
              1u)
        << err.text;
  }
  int32_t index = -7;
  EXPECT_EQ(KVR_getinfindex(task, 3, "KVR_DINF_BI_TIME", &index),
            KVR_RES_ERR_INF_TYPE);
  char name[KVR_MAX_STR_LEN];
  EXPECT_EQ(KVR_getinfname(task, -1, 0, name), KVR_RES_ERR_INF_TYPE);
  EXPECT_EQ(index, -7);
}

TEST_F(Info, NullArguments) {
  double d;
  int32_t v;
  int64_t l;
  char name[KVR_MAX_STR_LEN];
  const KVRrescode_enum nulltask[] = {
      KVR_getdouinf(nullptr, KVR_DINF_BI_TIME, &d),
      KVR_getintinf(nullptr, KVR_IINF_INTPNT_ITER, &v),
      KVR_getlintinf(nullptr, KVR_LIINF_SIMPLEX_ITER, &l),
      KVR_getnadouinf(nullptr, "KVR_DINF_BI_TIME", &d),
      KVR_getnaintinf(nullptr, "KVR_IINF_INTPNT_ITER", &v),
      KVR_getinfindex(nullptr, KVR_INF_DOU_TYPE, "KVR_DINF_BI_TIME", &v),
      KVR_getinfname(nullptr, KVR_INF_DOU_TYPE, 0, name),
      KVR_getinfmax(nullptr, KVR_INF_DOU_TYPE, &v),
  };
  for (KVRrescode_enum r : nulltask) EXPECT_EQ(r, KVR_RES_ERR_NULL_TASK);
  const KVRrescode_enum nullptrs[] = {
      KVR_getdouinf(task, KVR_DINF_BI_TIME, nullptr),
      KVR_getintinf(task, KVR_IINF_INTPNT_ITER, nullptr),
      KVR_getlintinf(task, KVR_LIINF_SIMPLEX_ITER, nullptr),
      KVR_getnadouinf(task, nullptr, &d),
      KVR_getnaintinf(task, "KVR_IINF_INTPNT_ITER", nullptr),
      KVR_getinfindex(task, KVR_INF_DOU_TYPE, nullptr, &v),
      KVR_getinfname(task, KVR_INF_DOU_TYPE, 0, nullptr),
      KVR_getinfmax(task, KVR_INF_DOU_TYPE, nullptr),
  };
  for (KVRrescode_enum r : nullptrs) EXPECT_EQ(r, KVR_RES_ERR_NULL_POINTER);
}

TEST_F(Info, AccessorsAddAndKeepStatisticsApart) {
  kovrainfo_addiinf(task, KVR_IINF_MIO_NUM_RELAX, 3);
  kovrainfo_addiinf(task, KVR_IINF_MIO_NUM_RELAX, 4);
  EXPECT_EQ(kovrainfo_getiinf(task, KVR_IINF_MIO_NUM_RELAX), 7);
  kovrainfo_adddinf(task, KVR_DINF_MIO_TIME, 0.25);
  kovrainfo_adddinf(task, KVR_DINF_MIO_TIME, 0.5);
  EXPECT_EQ(kovrainfo_getdinf(task, KVR_DINF_MIO_TIME), 0.75);

  for (int32_t i = 0; i < KOVRAINFO_NUMISTAT; ++i) kovrainfo_putistat(task, i, i + 1);
  for (int32_t i = 0; i < KOVRAINFO_NUMLSTAT; ++i) kovrainfo_putlstat(task, i, -(i + 1));
  for (int32_t i = 0; i < KOVRAINFO_NUMDSTAT; ++i) kovrainfo_putdstat(task, i, i + 0.5);
  for (int32_t i = 0; i < KOVRAINFO_NUMISTAT; ++i) EXPECT_EQ(kovrainfo_getistat(task, i), i + 1);
  for (int32_t i = 0; i < KOVRAINFO_NUMLSTAT; ++i) EXPECT_EQ(kovrainfo_getlstat(task, i), -(i + 1));
  for (int32_t i = 0; i < KOVRAINFO_NUMDSTAT; ++i) EXPECT_EQ(kovrainfo_getdstat(task, i), i + 0.5);
  // The public items were not touched by the statistics.
  EXPECT_EQ(kovrainfo_getiinf(task, 0), 0);
  EXPECT_EQ(kovrainfo_getliinf(task, KOVRAINFO_NUMLIINF - 1), 0);
}

// The slot of a private statistic is its name's position in the shared sort
// order, which the symbolic names use too.
TEST(InfoPrivate, SlotsMatchTheSymbolicNames) {
  std::vector<std::string> names;
#define NAME(n) names.push_back(#n);
  KOVRAINFO_ISTATS(NAME)
  for (int32_t i = 0; i < KOVRAINFO_NUMISTAT; ++i)
    EXPECT_STREQ(constnames_iinfprivatetostr(i), names[i].c_str());
  names.clear();
  KOVRAINFO_LSTATS(NAME)
  for (int32_t i = 0; i < KOVRAINFO_NUMLSTAT; ++i)
    EXPECT_STREQ(constnames_liinfprivatetostr(i), names[i].c_str());
  names.clear();
  KOVRAINFO_DSTATS(NAME)
  for (int32_t i = 0; i < KOVRAINFO_NUMDSTAT; ++i)
    EXPECT_STREQ(constnames_dinfprivatetostr(i), names[i].c_str());
#undef NAME
  EXPECT_EQ(KVR_IINF_PRIVATE_PRESOLVE_OUTOFSPACE, 88);
  EXPECT_EQ(KVR_DINF_PRIVATE_INTPNT_MU, 74);
  EXPECT_EQ(KVR_LIINF_PRIVATE_SIMPLEX_PRIMAL_NUM_TICKS, 9);
}

// A bad slot is an internal error: the fatal path of the task ends the process,
// or, when the host's exit function returns, the access does nothing.
TEST_F(Info, BadSlotsAreFatal) {
  ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_ERR, nullptr, tostderr), KVR_RES_OK);
  EXPECT_EXIT(kovrainfo_putiinf(task, KOVRAINFO_NUMIINF, 1), testing::ExitedWithCode(255),
              "File    : src/api/kovrainfo\nLine    : [0-9]+\nMsg\\.    : Assertion failed");
  EXPECT_EXIT(kovrainfo_getdstat(task, -1), testing::ExitedWithCode(255),
              "Msg\\.    : Assertion failed");
  EXPECT_EXIT(kovrainfo_putlstat(task, 10, 1), testing::ExitedWithCode(255), "Msg\\.    : 10\n");
}

int32_t returningexit(void *handle, const char *, int32_t, const char *) {
  ++*static_cast<int *>(handle);
  return 0;
}

TEST_F(Info, BadSlotsTouchNothingWhenTheExitFunctionReturns) {
  int calls = 0;
  env->exithandle = &calls;
  env->exitfunc = returningexit;
  infostore before = *kovrainfo_store(task);
  kovrainfo_putiinf(task, KOVRAINFO_NUMIINF, 1);
  kovrainfo_addiinf(task, -1, 1);
  kovrainfo_putliinf(task, KOVRAINFO_NUMLIINF, 1);
  kovrainfo_adddinf(task, KOVRAINFO_NUMDINF, 1);
  kovrainfo_putistat(task, KOVRAINFO_NUMISTAT, 1);
  kovrainfo_putlstat(task, KOVRAINFO_NUMLSTAT, 1);
  kovrainfo_putdstat(task, KOVRAINFO_NUMDSTAT, 1);
  EXPECT_EQ(kovrainfo_getiinf(task, KOVRAINFO_NUMIINF), 0);
  EXPECT_EQ(kovrainfo_getliinf(task, -1), 0);
  EXPECT_EQ(kovrainfo_getdinf(task, KOVRAINFO_NUMDINF), 0.0);
  EXPECT_EQ(kovrainfo_getistat(task, KOVRAINFO_NUMISTAT), 0);
  EXPECT_EQ(kovrainfo_getlstat(task, KOVRAINFO_NUMLSTAT), 0);
  EXPECT_EQ(kovrainfo_getdstat(task, KOVRAINFO_NUMDSTAT), 0.0);
  EXPECT_EQ(calls, 13);
  EXPECT_EQ(std::memcmp(&before, kovrainfo_store(task), sizeof before), 0);
  env->exitfunc = nullptr;
}

}  // namespace kovrainfo_test_cpp
