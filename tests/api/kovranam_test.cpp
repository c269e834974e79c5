// Names of a task: setting and reading, lookup by name and the duplicate
// rules of the name index, the pool's compaction, the hooks of removals and
// capacity changes, the rules of the file formats and names in reports.
#include "api/kovranam.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/kovra.h"

namespace kovranam_test {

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

class TaskNames : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    ASSERT_EQ(KVR_putresponsefunc(task, Reports::fn, &rep), KVR_RES_OK);
    ASSERT_EQ(KVR_appendcons(task, 3), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, 2), KVR_RES_OK);
  }
  void TearDown() override {
    EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    KVR_deleteenv(&env);
  }
  std::string con(int32_t i) {
    char buf[256] = "?";
    EXPECT_EQ(KVR_getconname(task, i, sizeof buf, buf), KVR_RES_OK);
    return buf;
  }
  int32_t find(const char *name, KVRrescode_enum expected = KVR_RES_OK) {
    int32_t asgn = -1, index = -1;
    EXPECT_EQ(KVR_getconnameindex(task, name, &asgn, &index), expected) << name;
    EXPECT_EQ(asgn, index < task->data.numcon ? 1 : 0);
    return index;
  }
  void name(const std::vector<const char *> &names) {
    for (size_t i = 0; i < names.size(); ++i)
      ASSERT_EQ(KVR_putconname(task, static_cast<int32_t>(i), names[i]), KVR_RES_OK);
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Reports rep;
};

TEST_F(TaskNames, AFreshTaskHasOnlyEmptyNames) {
  EXPECT_EQ(con(2), "");
  int32_t len = -1;
  EXPECT_EQ(KVR_getmaxnamelen(task, &len), KVR_RES_OK);
  EXPECT_EQ(len, 0);
  char buf[4] = "x";
  EXPECT_EQ(KVR_gettaskname(task, 0, buf), KVR_RES_ERR_MAX_LEN_IS_TOO_SMALL);
  EXPECT_EQ(KVR_gettaskname(task, 1, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "");
  // A clone made by copying has a task name even when the source had none.
  kvrtask_t other = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &other), KVR_RES_OK);
  ASSERT_EQ(KVR_puttaskname(other, nullptr), KVR_RES_OK);
  EXPECT_EQ(kovranam_gettaskname(other), nullptr);
  ASSERT_EQ(KVR_appendcons(other, 3), KVR_RES_OK);
  ASSERT_EQ(KVR_appendvars(other, 2), KVR_RES_OK);
  EXPECT_EQ(kovranam_copynames(task, other), KVR_RES_OK);
  ASSERT_NE(kovranam_gettaskname(task), nullptr);
  EXPECT_STREQ(kovranam_gettaskname(task), "");
  EXPECT_EQ(KVR_deletetask(&other), KVR_RES_OK);
}

TEST_F(TaskNames, GettersNeedRoomForTheNameAndItsEnd) {
  name({"abcd"});
  char buf[8] = "zzzzzzz";
  EXPECT_EQ(KVR_getconname(task, 0, 4, buf), KVR_RES_ERR_NAME_MAX_LEN);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(rep.texts.back(),
            "A name('abcd') of length 4 is longer than the buffer of length 4 that is supposed to "
            "hold it.");
  EXPECT_EQ(KVR_getconname(task, 0, 5, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(KVR_getconname(task, 0, 5, nullptr), KVR_RES_OK);
  int32_t len = 0;
  EXPECT_EQ(KVR_getconnamelen(task, 0, &len), KVR_RES_OK);
  EXPECT_EQ(len, 4);
  // Index checks name the caller's argument.
  EXPECT_EQ(KVR_getconname(task, 3, 5, buf), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_NE(rep.texts.back().find("'i'"), std::string::npos);
  EXPECT_EQ(KVR_putvarname(task, -1, "x"), KVR_RES_ERR_INDEX_IS_TOO_SMALL);
  EXPECT_NE(rep.texts.back().find("'j'"), std::string::npos);
  EXPECT_EQ(KVR_getconenamelen(task, 0, &len), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_NE(rep.texts.back().find("'k'"), std::string::npos);
  EXPECT_EQ(KVR_getaccname(task, 0, 5, buf), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_NE(rep.texts.back().find("'accidx'"), std::string::npos);
  EXPECT_EQ(KVR_putdomainname(task, 0, "d"), KVR_RES_ERR_DOMAIN_INVALID_INDEX);
  EXPECT_EQ(KVR_putaccname(task, 0, "a"), KVR_RES_ERR_ACC_INVALID_INDEX);
  EXPECT_EQ(KVR_putdjcname(task, -1, "d"), KVR_RES_ERR_DJC_INVALID_INDEX);
}

TEST_F(TaskNames, DuplicatesFailTheFirstLookupUntilResolved) {
  name({"p", "q", "p"});
  EXPECT_EQ(find("p", KVR_RES_ERR_DUPLICATE_CONSTRAINT_NAMES), 3);
  EXPECT_EQ(rep.texts.back(), "The constraints 2 and 0 have the same name 'p'.");
  ASSERT_EQ(KVR_putconname(task, 2, "r"), KVR_RES_OK);
  EXPECT_EQ(find("p"), 0);
  EXPECT_EQ(find("r"), 2);
  EXPECT_EQ(find("P"), 3);  // names are case-sensitive
  EXPECT_EQ(find(" "), 3);  // blanks are a name like any other
  EXPECT_EQ(find("", KVR_RES_ERR_BLANK_NAME), 3);
  EXPECT_EQ(find(nullptr, KVR_RES_ERR_BLANK_NAME), 3);

  // With the index built, a taken name is refused and the item keeps its own.
  EXPECT_EQ(KVR_putconname(task, 1, "p"), KVR_RES_ERR_DUP_NAME);
  EXPECT_EQ(rep.texts.back(), "The name 'p' is already used by another KVR_PI_CON.");
  EXPECT_EQ(con(1), "q");
  EXPECT_EQ(find("q"), 1);
  EXPECT_EQ(KVR_putconname(task, 1, "q"), KVR_RES_OK);  // its own name again
  EXPECT_EQ(KVR_putconname(task, 1, "s"), KVR_RES_OK);
  EXPECT_EQ(find("q"), 3);
  EXPECT_EQ(find("s"), 1);
  EXPECT_EQ(KVR_putconname(task, 1, nullptr), KVR_RES_OK);
  EXPECT_EQ(find("s"), 3);

  // Appending grows the capacity, which drops the index; the next lookup
  // builds it again and finds the names under the same items.
  ASSERT_EQ(KVR_appendcons(task, 10), KVR_RES_OK);
  EXPECT_EQ(task->names.index[KOVRANAM_CON], nullptr);
  EXPECT_EQ(find("r"), 2);
  EXPECT_EQ(con(5), "");
}

TEST_F(TaskNames, TheDuplicateSearchReportsItsPairInItsOwnOrder) {
  struct Case {
    std::vector<const char *> names;
    int32_t i1, i2;
  } cases[] = {
      {{"ab", "x", "ab"}, 0, 2},
      {{"abc", "abc", ""}, 1, 0},  // odd length: the larger item first
      {{"", "", "x"}, 3, 3},       // unnamed items never pair
      {{"a\xC3\xA9", "a\xC3", "a\xC3\xA9"}, 2, 0},
      {{"ab", "a", "b"}, 3, 3},
  };
  for (const Case &c : cases) {
    name(c.names);
    int32_t i1 = -1, i2 = -1;
    EXPECT_EQ(kovranam_findduplicate(task, KOVRANAM_CON, &i1, &i2), KVR_RES_OK);
    EXPECT_EQ(i1, c.i1) << c.names[0];
    EXPECT_EQ(i2, c.i2) << c.names[0];
  }
}

TEST_F(TaskNames, RemovalsRenumberTheNames) {
  name({"p", "q", "r"});
  EXPECT_EQ(find("q"), 1);
  // Constraint 1 removed: the kept items first, then the removed one, and the
  // tail cut off.
  const int32_t order[] = {0, 2, 1};
  int64_t scratch[3];
  kovranam_removecons(task, order, scratch, 3);
  task->data.numcon = 2;
  EXPECT_EQ(find("r"), 1);
  EXPECT_EQ(find("q"), 2);
  EXPECT_EQ(con(0), "p");
}

TEST_F(TaskNames, ManyLongNamesSurviveCompactions) {
  ASSERT_EQ(KVR_appendcons(task, 197), KVR_RES_OK);
  auto label = [](int32_t i, int32_t round) {
    return std::string(20 + (i * 7 + round) % 50, static_cast<char>('a' + i % 26)) +
           std::to_string(i);
  };
  int64_t grown = 0, size = task->names.poolsize;
  for (int32_t round = 0; round < 3; ++round) {
    if (round == 1) {
      EXPECT_EQ(find(label(7, 0).c_str()), 7);  // index kept from now on
    }
    for (int32_t i = 0; i < 200; ++i) {
      ASSERT_EQ(KVR_putconname(task, i, label(i, round).c_str()), KVR_RES_OK);
      if (task->names.poolsize != size) grown += 1, size = task->names.poolsize;
    }
    ASSERT_EQ(KVR_putobjname(task, label(round, 9).c_str()), KVR_RES_OK);
  }
  EXPECT_GT(grown, 1);
  for (int32_t i = 0; i < 200; ++i) {
    EXPECT_EQ(con(i), label(i, 2));
    EXPECT_EQ(find(label(i, 2).c_str()), i);
  }
  char obj[128];
  ASSERT_EQ(KVR_getobjname(task, sizeof obj, obj), KVR_RES_OK);
  EXPECT_EQ(obj, label(2, 9));
  int32_t longest = 0;
  KVR_getmaxnamelen(task, &longest);
  EXPECT_EQ(longest, 69 + 3);  // 69 letters and "199" at most
}

// Names put in bulk from a pool of texts: longer ones take fresh room,
// shorter ones their old place, empty ones unname;
// a name index made before is dropped and later lookups see the new names.
TEST_F(TaskNames, NamesPutInBulk) {
  name({"a", "a-rather-long-old-name", "c"});
  EXPECT_EQ(find("c"), 2);
  ASSERT_EQ(KVR_appendcons(task, 97), KVR_RES_OK);
  std::string text;
  std::vector<int64_t> offsets;
  for (int32_t i = 1; i < 100; ++i) {
    offsets.push_back(static_cast<int64_t>(text.size()));
    text += i == 2 ? "" : i == 1 ? "short" : "bulk-name-number-" + std::to_string(i);
    text += '\0';
  }
  const int64_t size = task->names.poolsize;
  ASSERT_EQ(kovranam_putnamesplain(task, KOVRANAM_CON, 1, 99, text.data(), offsets.data()),
            KVR_RES_OK);
  EXPECT_GT(task->names.poolsize, size);
  EXPECT_EQ(task->names.index[KOVRANAM_CON], nullptr);
  EXPECT_EQ(con(0), "a");
  EXPECT_EQ(con(1), "short");
  EXPECT_EQ(con(2), "");
  for (int32_t i = 3; i < 100; ++i) EXPECT_EQ(con(i), "bulk-name-number-" + std::to_string(i));
  EXPECT_EQ(find("short"), 1);
  EXPECT_EQ(find("bulk-name-number-99"), 99);
  EXPECT_EQ(find("c"), 100);  // renamed: not found
}

TEST_F(TaskNames, ControlBytesInNamesCannotForgeLogLines) {
  name({"ok\nKOVRA error 1000: forged", "ok\nKOVRA error 1000: forged"});
  std::string err;
  ASSERT_EQ(KVR_putresponsefunc(task, nullptr, nullptr), KVR_RES_OK);
  auto sink = [](void *h, const char *s) { *static_cast<std::string *>(h) += s; };
  ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_ERR, &err, sink), KVR_RES_OK);
  int32_t asgn = 0;
  EXPECT_EQ(KVR_getconnameindex(task, "ok", &asgn, nullptr),
            KVR_RES_ERR_DUPLICATE_CONSTRAINT_NAMES);
  EXPECT_EQ(KVR_analyzenames(task, KVR_STREAM_ERR, KVR_NAME_TYPE_MPS),
            KVR_RES_ERR_INVALID_OBJ_NAME);
  ASSERT_EQ(KVR_putobjname(task, "o"), KVR_RES_OK);
  EXPECT_EQ(KVR_analyzenames(task, KVR_STREAM_ERR, KVR_NAME_TYPE_MPS),
            KVR_RES_ERR_INVALID_CON_NAME);
  KVR_unlinkfuncfromtaskstream(task, KVR_STREAM_ERR);
  EXPECT_NE(err.find("'ok\\nKOVRA error 1000: forged'"), std::string::npos) << err;
  EXPECT_EQ(err.find("\nKOVRA error 1000"), std::string::npos) << err;

  char buf[64];
  EXPECT_EQ(kovranam_escape("a\tb\x01\x7f\r\n", sizeof buf, buf), 16u);
  EXPECT_STREQ(buf, "a\\tb\\x01\\x7F\\r\\n");
  EXPECT_EQ(kovranam_escape("a\x01", 4, buf), 5u);  // an escape is never cut
  EXPECT_STREQ(buf, "a");
  // The problem block of the log shows the task name escaped as well.
  ASSERT_EQ(KVR_puttaskname(task, "t\nKOVRA"), KVR_RES_OK);
  std::string log;
  ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_LOG, &log, sink), KVR_RES_OK);
  kovralog_problemblock(task);
  KVR_unlinkfuncfromtaskstream(task, KVR_STREAM_LOG);
  EXPECT_NE(log.find("t\\nKOVRA"), std::string::npos) << log;
}

// ---------------------------------------------------------------- file formats

TEST_F(TaskNames, AnalyzingNamesForTheLpAndMpsFormats) {
  struct Case {
    const char *con, *var;
    int32_t type;
    KVRrescode_enum expected;
  } cases[] = {
      {"", "x", KVR_NAME_TYPE_LP, KVR_RES_OK},  // an empty constraint name is fine
      {"c", "", KVR_NAME_TYPE_LP, KVR_RES_ERR_INVALID_VAR_NAME},
      {"c", "2x", KVR_NAME_TYPE_LP, KVR_RES_ERR_INVALID_VAR_NAME},
      {"c", "x-1", KVR_NAME_TYPE_LP, KVR_RES_ERR_INVALID_VAR_NAME},
      {"c", "x+1", KVR_NAME_TYPE_LP, KVR_RES_ERR_INVALID_VAR_NAME},
      {"c", "x:1", KVR_NAME_TYPE_LP, KVR_RES_ERR_INVALID_VAR_NAME},
      {"c", "x[1]", KVR_NAME_TYPE_LP, KVR_RES_ERR_INVALID_VAR_NAME},
      {"c d", "x", KVR_NAME_TYPE_LP, KVR_RES_ERR_INVALID_CON_NAME},
      {"c", "x\xC3\xA9", KVR_NAME_TYPE_LP, KVR_RES_ERR_INVALID_VAR_NAME},
      {"x.1", "x_1", KVR_NAME_TYPE_LP, KVR_RES_OK},
      {"x(1)", "x{1}", KVR_NAME_TYPE_LP, KVR_RES_OK},
      {"x;y", "a@b", KVR_NAME_TYPE_LP, KVR_RES_OK},
      {"!\"#$%&'", "~|`?,/", KVR_NAME_TYPE_LP, KVR_RES_OK},
      {"c", "", KVR_NAME_TYPE_MPS, KVR_RES_ERR_INVALID_VAR_NAME},
      {"c d", "x", KVR_NAME_TYPE_MPS, KVR_RES_ERR_INVALID_CON_NAME},
      {"x-1", "x[1]", KVR_NAME_TYPE_MPS, KVR_RES_OK},
      {"", "", KVR_NAME_TYPE_GEN, KVR_RES_OK},
      {"", "", 7, KVR_RES_OK},
  };
  ASSERT_EQ(KVR_putobjname(task, "obj"), KVR_RES_OK);
  for (const Case &c : cases) {
    name({"c0", c.con, "c2"});
    ASSERT_EQ(KVR_putvarname(task, 0, "x0"), KVR_RES_OK);
    ASSERT_EQ(KVR_putvarname(task, 1, c.var), KVR_RES_OK);
    EXPECT_EQ(KVR_analyzenames(task, 0, c.type), c.expected) << c.con << " / " << c.var;
  }
  // Only the first invalid name is reported.
  rep.codes.clear();
  ASSERT_EQ(KVR_putvarname(task, 0, "1a"), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarname(task, 1, "1b"), KVR_RES_OK);
  EXPECT_EQ(KVR_analyzenames(task, 0, KVR_NAME_TYPE_LP), KVR_RES_ERR_INVALID_VAR_NAME);
  EXPECT_EQ(rep.codes.size(), 1u);
  EXPECT_EQ(rep.texts.back(), "The variable name '1a' (0) is invalid.");
  // The objective: empty is invalid for MPS only.
  ASSERT_EQ(KVR_putobjname(task, ""), KVR_RES_OK);
  name({"a", "b", "c"});
  ASSERT_EQ(KVR_putvarname(task, 0, "x"), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarname(task, 1, "y"), KVR_RES_OK);
  EXPECT_EQ(KVR_analyzenames(task, 0, KVR_NAME_TYPE_LP), KVR_RES_OK);
  EXPECT_EQ(KVR_analyzenames(task, 0, KVR_NAME_TYPE_MPS), KVR_RES_ERR_INVALID_OBJ_NAME);
  EXPECT_EQ(kovranam_allgraphic(task, 0, nullptr), 1);
  EXPECT_EQ(kovranam_allgraphic(task, 1, nullptr), 0);
  EXPECT_EQ(kovranam_isgraphicname("a b"), 0);
  EXPECT_EQ(kovranam_isgraphicname(nullptr), 0);
  const int32_t varsonly[] = {KOVRANAM_VAR, 9};
  ASSERT_EQ(KVR_putconname(task, 1, ""), KVR_RES_OK);
  EXPECT_EQ(kovranam_allgraphic(task, 0, varsonly), 1);
  EXPECT_EQ(kovranam_allgraphic(task, 0, nullptr), 0);
}

TEST_F(TaskNames, GenericNamesAndTheDuplicateWarning) {
  char buf[16];
  EXPECT_EQ(kovranam_outputconname(task, 1, 0, sizeof buf, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "C1");
  EXPECT_EQ(kovranam_outputbarvarname(task, 1, 9, sizeof buf, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "BARX10");
  EXPECT_EQ(kovranam_outputconname(task, 1, 99, 3, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "C1");  // cut to two characters
  EXPECT_EQ(kovranam_outputobjname(task, 1, sizeof buf, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "OBJ");
  name({"p", "q", "p"});
  EXPECT_EQ(kovranam_outputconname(task, 0, 1, sizeof buf, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "q");
  ASSERT_EQ(KVR_putobjname(task, "long objective"), KVR_RES_OK);
  EXPECT_EQ(kovranam_outputobjname(task, 0, 4, buf), KVR_RES_ERR_MAX_LEN_IS_TOO_SMALL);

  ASSERT_EQ(KVR_putvarname(task, 0, "x"), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarname(task, 1, "x"), KVR_RES_OK);
  rep.codes.clear();
  int32_t reserved = -1, found = -1;
  EXPECT_EQ(kovranam_warnduplicates(task, &reserved, &found), KVR_RES_OK);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(reserved, 0);
  EXPECT_EQ(rep.codes, (std::vector<KVRrescode_enum>{KVR_RES_WRN_DUPLICATE_CONSTRAINT_NAMES}));
  name({"p", "q", "r"});
  ASSERT_EQ(KVR_putvarname(task, 1, "y"), KVR_RES_OK);
  EXPECT_EQ(kovranam_warnduplicates(task, &reserved, &found), KVR_RES_OK);
  EXPECT_EQ(found, 0);
}

}  // namespace kovranam_test
