// Reports of response codes: every member against its code's template, the
// report line on the streams or the response handler, the last error, and the
// counting and capping of warnings.
#include "api/rescode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "api/kovradef.h"

namespace rescode_test_cpp {

// Raises reports through the rescode_report_ members and checks what comes back by three routes:
// the stream text gathered in sinks, the calls recorded by a response handler, and the last error
// kept on the task. The Reports fixture links one sink to each of four streams before a test
// reports anything; once a test installs a handler, reports go there and the sinks get nothing.
// Warnings also pass a count per code, compared with a cap that the tests set directly in the
// task's parameters. Two tests need no fixture: one compares the table of codes with the table of
// members, the other makes its own environments to see that counts start at zero.
struct Sink {
  std::string text;
  static void KVR_CALL fn(void *h, const char *t) { static_cast<Sink *>(h)->text += t; }
};

// Keeps a copy of each report it is given and returns answer. With 0 a warning passes as
// KVR_RES_OK; with 1 the member returns the warning's code. An error returns its own code whatever
// the answer.
struct Handler {
  int32_t answer = 0;
  std::vector<std::pair<int32_t, std::string>> calls;
  static int32_t KVR_CALL fn(void *h, KVRrescode_enum code, const char *text) {
    auto *self = static_cast<Handler *>(h);
    self->calls.emplace_back(code, text);
    return self->answer;
  }
};

class Reports : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    // The stream number doubles as the index into sinks, which is what lets stream() look a sink
    // up by its enum value.
    for (int32_t i = 0; i < 4; ++i)
      ASSERT_EQ(KVR_linkfunctotaskstream(task, i, &sinks[i],
                                         Sink::fn),
                KVR_RES_OK);
    // The notice that a warning is disabled needs a positive log level, so the tests of the cap
    // depend on this setting.
    setint(KVR_IPAR_LOG, 10);
  }
  void TearDown() override {
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
  // Writes the parameter array itself rather than calling the interface, so setting a value cannot
  // add a report of its own to what a test counts.
  void setint(int32_t which, int32_t value) { task->params.intval[which] = value; }
  std::string &stream(KVRstream_enum s) { return sinks[s].text; }
  // Also checks the length rule: the length counts the terminating null, so a two-letter message
  // gives 3, but it is 0 when there is no error. msg starts empty, so a task without an error
  // answers {0, ""}.
  std::pair<int32_t, std::string> lasterror() {
    KVRrescode_enum code = KVR_RES_OK;
    char msg[2048] = "";
    int32_t len = 0;
    EXPECT_EQ(KVR_getlasterror(task, &code, sizeof msg, &len, msg), KVR_RES_OK);
    EXPECT_EQ(len, code == KVR_RES_OK ? 0 : static_cast<int32_t>(std::strlen(msg)) + 1);
    return {code, msg};
  }

  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Sink sinks[4];
};

// Value letters of a template's conversions, and the brace letters of each.
struct Conversions {
  // One letter per conversion, in template order: %s, %i and %e in a row give "sid".
  std::string values;
  std::vector<int32_t> braces;  // per value
  // False after an unclosed brace or an unknown letter; the lists then hold only the conversions
  // before it.
  bool ok = true;
};

// Walks the template once. "%%" is no value, and the characters between braces are counted, not
// interpreted: "%{ab}e" adds the value 'd' with 2 braces. A plain width as in "%5i" is not
// accepted, since the 5 falls to the default case.
Conversions conversionsof(const char *t) {
  Conversions c;
  for (const char *p = t; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    int32_t nbrace = 0;
    if (*p == '{') {
      // Stops at the end of the text too, so an unclosed brace is seen by the test below instead
      // of being read past.
      for (++p; *p && *p != '}'; ++p) ++nbrace;
      if (*p != '}') return c.ok = false, c;
      ++p;
    }
    switch (*p) {
      case 'i': c.values += 'i'; break;
      case 'l': case 'I': c.values += 'l'; break;
      case 'L': case 'U': c.values += 'u'; break;
      case 's': c.values += 's'; break;
      case 'e': case 'f': c.values += 'd'; break;
      // A lone % at the end of the template lands here as well; returning keeps the loop's ++p
      // from stepping past the terminating null.
      default: c.ok = false; return c;
    }
    c.braces.push_back(nbrace);
  }
  return c;
}

TEST(ReportMembers, EveryCodeHasOneMemberWhoseValuesMatchItsTemplate) {
  const kovradef_code *codes = kovradef_codetable();
  const rescode_memberinfo *members = rescode_members();
  // Both tables are indexed by the same k, so equal sizes must hold before the loop reads either.
  ASSERT_EQ(rescode_nummembers, kovradef_numcodes);
  for (int32_t k = 0; k < kovradef_numcodes; ++k) {
    const kovradef_code &c = codes[k];
    const rescode_memberinfo &m = members[k];
    SCOPED_TRACE(c.name);
    ASSERT_EQ(m.code, c.value);
    // Drops an eight-character prefix such as KVR_RES_, so KVR_RES_ERR_SPACE is compared as
    // err_space.
    std::string lower = std::string(c.name).substr(8);
    for (char &ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(lower, m.name);

    Conversions conv = conversionsof(c.msgtemplate);
    ASSERT_TRUE(conv.ok) << c.msgtemplate;
    EXPECT_EQ(conv.values, m.values) << c.msgtemplate;
    EXPECT_EQ(conv.values, c.args);
    // A member places its brace integers ahead of every double; the template
    // must ask for exactly that many, and only before doubles.
    for (size_t v = 0; v < conv.values.size(); ++v)
      EXPECT_EQ(conv.braces[v], conv.values[v] == 'd' ? m.braces : 0) << c.msgtemplate;
  }
}

// Calls every member with plain values: each returns its code (warnings: OK),
// and its text has all conversions filled.
TEST_F(Reports, EveryMemberFormatsItsTemplateFully) {
  Handler h;
  ASSERT_EQ(KVR_putresponsefunc(task, Handler::fn, &h), KVR_RES_OK);
  // A negative cap suppresses nothing, so each member must reach the handler and the final call
  // count can equal the number of members.
  setint(KVR_IPAR_MAX_NUM_WARNINGS, -1);
  auto check = [&](KVRrescode_enum code, KVRrescode_enum r) {
    SCOPED_TRACE(code);
    // Codes 50 to 999 are warnings, and the handler answers 0: 52 must come back as KVR_RES_OK,
    // while 1204 comes back as itself.
    bool warning = code >= 50 && code < 1000;
    EXPECT_EQ(r, warning ? KVR_RES_OK : code);
    ASSERT_FALSE(h.calls.empty());
    EXPECT_EQ(h.calls.back().first, code);
    const std::string &text = h.calls.back().second;
    char tmpl[KVR_MAX_STR_LEN];
    kovradef_msgtemplate(code, tmpl);
    // A "%%" leaves a real percent sign in the finished text, so only templates without one can be
    // searched for unfilled conversions.
    if (!std::strstr(tmpl, "%%")) {
      EXPECT_EQ(text.find('%'), std::string::npos) << text;
    }
    EXPECT_EQ(text.find("(nil)"), std::string::npos) << text;
  };
  // The argument is a null pointer that carries only a type and is never dereferenced. Strings
  // become "nm", every other type becomes 7.
  auto value = [](auto *typed) {
    using T = std::remove_pointer_t<decltype(typed)>;
    if constexpr (std::is_same_v<T, const char *>) return "nm";
    else return T(7);
  };
// The lambda takes the member's address to deduce the parameter types after the file, line and
// task, then makes one value for each. For rescode_report_err_index_is_too_large these are 7 and
// "nm". New members need no change here as long as those first three parameters stay.
#define CALL_MEMBER(name, code, ...)                                                       \
  {                                                                                        \
    auto r = [&]<class... A>(KVRrescode_enum (*)(const char *, int32_t, kvrtaskt *, A...)) { \
      return rescode_report_##name("src/x", 1, task, value(static_cast<A *>(nullptr))...);   \
    }(&rescode_report_##name);                                                             \
    check(code, r);                                                                        \
  }
  RESCODE_MEMBERS(CALL_MEMBER)
#undef CALL_MEMBER
  EXPECT_EQ(h.calls.size(), static_cast<size_t>(rescode_nummembers));
  EXPECT_EQ(stream(KVR_STREAM_LOG), "");
}

TEST_F(Reports, ErrorLineGoesToErrorAndLogStreamsAndStaysAsLastError) {
  const std::string text = "The index value 7 occurring in argument 'j' is too large.";
  EXPECT_EQ(rescode_report_err_index_is_too_large("src/api/somewhere", 99, task, 7, "j"),
            KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  // The line holds the code's number and the text; the source file and line given to the member do
  // not appear in it.
  const std::string line = "KOVRA error 1204: " + text + "\n";
  EXPECT_EQ(stream(KVR_STREAM_ERR), line);
  EXPECT_EQ(stream(KVR_STREAM_LOG), line);
  EXPECT_EQ(stream(KVR_STREAM_WRN), "");
  EXPECT_EQ(stream(KVR_STREAM_MSG), "");
  EXPECT_EQ(lasterror(), std::make_pair(int32_t{KVR_RES_ERR_INDEX_IS_TOO_LARGE}, text));

  // A second report replaces the first; the builder starts empty each time.
  EXPECT_EQ(rescode_report_err_space("f", 1, task), KVR_RES_ERR_SPACE);
  EXPECT_EQ(lasterror(),
            std::make_pair(int32_t{KVR_RES_ERR_SPACE},
                           std::string("A (potentially) large memory allocation has failed.")));
}

TEST_F(Reports, ResponseHandlerTakesTheReportInsteadOfTheStreams) {
  Handler h;
  h.answer = 1;  // ignored for errors
  ASSERT_EQ(KVR_putresponsefunc(task, Handler::fn, &h), KVR_RES_OK);
  EXPECT_EQ(rescode_report_err_index_is_too_large("f", 1, task, 7, "j"),
            KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  ASSERT_EQ(h.calls.size(), 1u);
  EXPECT_EQ(h.calls[0].first, KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_EQ(h.calls[0].second, "The index value 7 occurring in argument 'j' is too large.");
  for (auto &s : sinks) EXPECT_EQ(s.text, "");
  // The handler replaces the streams only: the last error is still stored.
  EXPECT_EQ(lasterror().first, KVR_RES_ERR_INDEX_IS_TOO_LARGE);

  // Without the handler again, reports reach the error stream.
  ASSERT_EQ(KVR_putresponsefunc(task, nullptr, nullptr), KVR_RES_OK);
  rescode_report_err_space("f", 1, task);
  EXPECT_NE(stream(KVR_STREAM_ERR).find("KOVRA error 1051: "), std::string::npos);
}

TEST_F(Reports, ValuesAreNeverReadAsFormats) {
  Handler h;
  ASSERT_EQ(KVR_putresponsefunc(task, Handler::fn, &h), KVR_RES_OK);
  // The name is full of conversions, %n among them; it must come out letter for letter, which
  // fails if the finished text is ever used as a format again.
  rescode_report_err_file_open("f", 1, task, "%s%s%n %d");
  rescode_report_err_file_open("f", 1, task, nullptr);
  ASSERT_EQ(h.calls.size(), 2u);
  EXPECT_NE(h.calls[0].second.find("'%s%s%n %d'"), std::string::npos) << h.calls[0].second;
  EXPECT_NE(h.calls[1].second.find("(nil)"), std::string::npos) << h.calls[1].second;
}

TEST_F(Reports, BraceIntegersAreTheMembersOwn) {
  Handler h;
  ASSERT_EQ(KVR_putresponsefunc(task, Handler::fn, &h), KVR_RES_OK);
  // The caller gives no width or precision: 1.24e40 is shown with one decimal as 1.2e+40, while
  // the bounds of the next call get sixteen.
  rescode_report_err_huge_aij("f", 1, task, 1.24e40, "c1", 3, "x2", 4);
  rescode_report_err_fixed_bound_values("f", 1, task, 1.0, 2.0);
  ASSERT_EQ(h.calls.size(), 2u);
  EXPECT_EQ(h.calls[0].second,
            "The A matrix contains a huge value of  1.2e+40 in constraint 'c1' (3) at variable "
            "'x2' (4).");
  EXPECT_EQ(h.calls[1].second,
            "A fixed bound has the different lower and upper values   1.0000000000000000e+00 "
            "and   2.0000000000000000e+00.");
}

TEST_F(Reports, OkMemberWritesAWarningLineAndClearsTheLastError) {
  rescode_report_err_space("f", 1, task);
  // The log already holds the line of the error above; without clearing it the exact comparison
  // below would fail.
  stream(KVR_STREAM_LOG).clear();
  EXPECT_EQ(rescode_report_ok("f", 1, task), KVR_RES_OK);
  EXPECT_EQ(stream(KVR_STREAM_WRN), "KOVRA warning 0: No error occurred.\n");
  EXPECT_EQ(stream(KVR_STREAM_LOG), "KOVRA warning 0: No error occurred.\n");
  EXPECT_EQ(lasterror(), std::make_pair(int32_t{0}, std::string()));
}

// Raises KVR_RES_WRN_LARGE_LO_BOUND n times; answers the results.
std::vector<KVRrescode_enum> raise(kvrtaskt *task, int n) {
  std::vector<KVRrescode_enum> r;
  // k ends up in the text as the variable's index, so the first warning of each batch names 'x'
  // (0).
  for (int k = 0; k < n; ++k)
    r.push_back(rescode_report_wrn_large_lo_bound("f", 1, task, 1e12, "variable", "x", k));
  return r;
}

size_t countof(const std::string &s, const std::string &what) {
  size_t n = 0;
  // The search resumes one character after the last match, so overlapping matches count too.
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

TEST_F(Reports, WarningsPastTheCapPassSilentlyAfterOneNotice) {
  setint(KVR_IPAR_MAX_NUM_WARNINGS, 3);
  // With a cap of 3, six warnings give three lines and one notice, yet all six return KVR_RES_OK.
  for (KVRrescode_enum r : raise(task, 6)) EXPECT_EQ(r, KVR_RES_OK);
  EXPECT_EQ(countof(stream(KVR_STREAM_WRN), "KOVRA warning 52: "), 3u);
  EXPECT_EQ(stream(KVR_STREAM_WRN).substr(0, stream(KVR_STREAM_WRN).find('\n') + 1),
            "KOVRA warning 52: A numerically large lower bound value  1.0e+12 is specified for "
            "variable 'x' (0).\n");
  EXPECT_EQ(stream(KVR_STREAM_MSG), "Warning number 52 is disabled.\n");
  EXPECT_EQ(countof(stream(KVR_STREAM_LOG), "KOVRA warning 52: "), 3u);
  EXPECT_EQ(countof(stream(KVR_STREAM_LOG), "is disabled"), 1u);
  // Suppressed warnings are counted as well, hence 6 and not 3.
  EXPECT_EQ(rescode_warningcount(task, KVR_RES_WRN_LARGE_LO_BOUND), 6);
  EXPECT_EQ(stream(KVR_STREAM_ERR), "");

  // The count is per code.
  EXPECT_EQ(rescode_report_wrn_large_up_bound("f", 1, task, 1e12, "variable", "x", 0),
            KVR_RES_OK);
  EXPECT_EQ(countof(stream(KVR_STREAM_WRN), "KOVRA warning 53: "), 1u);

  // A suppressed warning clears an earlier error.
  rescode_report_err_space("f", 1, task);
  raise(task, 1);
  EXPECT_EQ(lasterror().first, KVR_RES_OK);

  // Raising the cap above the count reports again, without a new notice.
  setint(KVR_IPAR_MAX_NUM_WARNINGS, 100);
  // This is the eighth warning of code 52, below the new cap of 100, so it adds a fourth line.
  raise(task, 1);
  EXPECT_EQ(countof(stream(KVR_STREAM_WRN), "KOVRA warning 52: "), 4u);
  EXPECT_EQ(countof(stream(KVR_STREAM_MSG), "is disabled"), 1u);
}

TEST_F(Reports, CapZeroSilencesAllNegativeCapNothing) {
  setint(KVR_IPAR_MAX_NUM_WARNINGS, 0);
  raise(task, 3);
  // The log level is still 10, so the empty log shows that a cap of 0 gives no notice either.
  EXPECT_EQ(stream(KVR_STREAM_LOG), "");
  setint(KVR_IPAR_MAX_NUM_WARNINGS, -1);
  raise(task, 20);
  // The streams were not cleared in between, so exactly 20 also means that the first three wrote
  // no warning line.
  EXPECT_EQ(countof(stream(KVR_STREAM_WRN), "KOVRA warning 52: "), 20u);
  EXPECT_EQ(stream(KVR_STREAM_MSG), "");
}

TEST_F(Reports, NoticeNeedsAPositiveLogLevel) {
  setint(KVR_IPAR_MAX_NUM_WARNINGS, 1);
  setint(KVR_IPAR_LOG, 0);
  raise(task, 3);
  // The log level silences only the notice; the one warning within the cap is still written.
  EXPECT_EQ(countof(stream(KVR_STREAM_WRN), "KOVRA warning 52: "), 1u);
  EXPECT_EQ(stream(KVR_STREAM_MSG), "");
}

TEST_F(Reports, HandlerDecidesWhetherAWarningFails) {
  Handler h;
  ASSERT_EQ(KVR_putresponsefunc(task, Handler::fn, &h), KVR_RES_OK);
  setint(KVR_IPAR_MAX_NUM_WARNINGS, -1);
  raise(task, 1);
  EXPECT_EQ(lasterror().first, KVR_RES_OK);

  h.answer = 1;
  // The same warning now comes back as a failure and is kept as the last error, with the text the
  // handler saw.
  EXPECT_EQ(raise(task, 1)[0], KVR_RES_WRN_LARGE_LO_BOUND);
  auto last = lasterror();
  EXPECT_EQ(last.first, KVR_RES_WRN_LARGE_LO_BOUND);
  EXPECT_EQ(last.second, h.calls.back().second);
  ASSERT_EQ(h.calls.size(), 2u);
  EXPECT_EQ(h.calls[1].first, KVR_RES_WRN_LARGE_LO_BOUND);
  for (auto &s : sinks) EXPECT_EQ(s.text, "");
}

TEST(WarningCounters, StartAtZeroForEveryNewTask) {
  kvrenv_t env = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  for (int round = 0; round < 3; ++round) {
    kvrtask_t task = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    // The previous round left a count of 2 on its task, so a count carried over to the next task
    // would show here.
    EXPECT_EQ(rescode_warningcount(task, KVR_RES_WRN_LARGE_LO_BOUND), 0) << round;
    raise(task, 2);
    EXPECT_EQ(rescode_warningcount(task, KVR_RES_WRN_LARGE_LO_BOUND), 2);
    KVR_deletetask(&task);
  }
  KVR_deleteenv(&env);
  // A new environment (likely at the same address) starts its task ids anew.
  ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  kvrtask_t task = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
  EXPECT_EQ(rescode_warningcount(task, KVR_RES_WRN_LARGE_LO_BOUND), 0);
  KVR_deletetask(&task);
  KVR_deleteenv(&env);
}

}  // namespace rescode_test_cpp
