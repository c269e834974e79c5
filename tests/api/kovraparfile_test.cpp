// Parameter files: a written file reads back into every parameter value, the
// reader's line rules, its refusals and the writer's failures.
#include "api/kovraparfile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "api/kovraparam.h"

namespace kovraparfile_test {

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

void KVR_CALL collect(void *h, const char *text) { *static_cast<std::string *>(h) += text; }

class ParamFiles : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    task = newtask();
    char tmpl[] = "/tmp/kovraparfileXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    for (kvrtask_t &t : tasks) KVR_deletetask(&t);
    KVR_deleteenv(&env);
    for (const auto &f : files) ::unlink(f.c_str());
    ::rmdir(dir.c_str());
  }
  kvrtask_t newtask() {
    kvrtask_t t = nullptr;
    EXPECT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    EXPECT_EQ(KVR_putresponsefunc(t, Reports::fn, &rep), KVR_RES_OK);
    EXPECT_EQ(KVR_linkfunctotaskstream(t, KVR_STREAM_MSG, &msg, collect), KVR_RES_OK);
    EXPECT_EQ(KVR_linkfunctotaskstream(t, KVR_STREAM_ERR, &err, collect), KVR_RES_OK);
    tasks.push_back(t);
    return t;
  }
  std::string path(const char *name) {
    files.push_back(dir + "/" + name);
    return files.back();
  }
  // Writes text to a file and reads it as a parameter file.
  KVRrescode_enum readtext(const std::string &text) {
    const std::string p = path("in.par");
    std::ofstream(p) << text;
    return KVR_readparamfile(task, p.c_str());
  }
  int32_t intpar(int32_t i) {
    int32_t v = -1;
    EXPECT_EQ(KVR_getintparam(task, i, &v), KVR_RES_OK);
    return v;
  }
  std::string strpar(int32_t i) { return kovraparam_getstrvalue(task, i); }

  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  std::vector<kvrtask_t> tasks;
  Reports rep;
  std::string msg, err, dir;
  std::vector<std::string> files;
};

// Every parameter gets a value other than its default where its limits allow
// one, doubles with all their digits, and strings that hold the comment sign,
// quotes and outer blanks; a fresh task reading the file ends up equal.
TEST_F(ParamFiles, WrittenFileReadsBackIntoEveryValue) {
  for (int32_t i = 0; i < KOVRAPARAM_NUMINT; ++i) {
    const int32_t d = kovraparam_getintvalue(task, i);
    for (int32_t v : {d + 1, d - 1})
      if (kovraparam_checkintvalue(task, i, v)) {
        ASSERT_EQ(KVR_putintparam(task, i, v), KVR_RES_OK) << i;
        break;
      }
  }
  for (int32_t i = 0; i < KOVRAPARAM_NUMDOU; ++i) {
    const double d = kovraparam_getdouvalue(task, i);
    for (double v : {d * (1.0 + 1.0 / 3.0) + 0.1, d / 3.0, d * (1 - 1e-13)})
      if (v != d && kovraparam_checkdouvalue(task, i, v)) {
        ASSERT_EQ(KVR_putdouparam(task, i, v), KVR_RES_OK) << i;
        break;
      }
  }
  const char *strings[] = {"plain", "with % sign", "\"quoted\" start", " outer blanks ",
                           "back\\slash", "tab\there", ""};
  for (int32_t i = 0; i < KOVRAPARAM_NUMSTR; ++i) {
    // The comment sign stays a sign: the reader needs it.
    if (i == KVR_SPAR_PARAM_COMMENT_SIGN) continue;
    ASSERT_EQ(kovraparam_putstrvalue(task, i, strings[i % 7]), KVR_RES_OK);
  }
  const std::string p = path("all.par");
  ASSERT_EQ(KVR_writeparamfile(task, p.c_str()), KVR_RES_OK);

  kvrtask_t back = newtask();
  ASSERT_EQ(KVR_readparamfile(back, p.c_str()), KVR_RES_OK) << err;
  EXPECT_TRUE(rep.codes.empty());
  for (int32_t i = 0; i < KOVRAPARAM_NUMINT; ++i)
    EXPECT_EQ(kovraparam_getintvalue(back, i), kovraparam_getintvalue(task, i)) << i;
  for (int32_t i = 0; i < KOVRAPARAM_NUMDOU; ++i)
    EXPECT_EQ(kovraparam_getdouvalue(back, i), kovraparam_getdouvalue(task, i)) << i;
  for (int32_t i = 0; i < KOVRAPARAM_NUMSTR; ++i) {
    // The remote client's trusted authorities are never taken from a file.
    if (i == KVR_SPAR_REMOTE_TLS_CERT || i == KVR_SPAR_REMOTE_TLS_CERT_PATH)
      EXPECT_STREQ(kovraparam_getstrvalue(back, i), "") << i;
    else
      EXPECT_STREQ(kovraparam_getstrvalue(back, i), kovraparam_getstrvalue(task, i)) << i;
  }
}

// The file's layout: begin line, the three blocks in index order with their
// formats, end line.
TEST_F(ParamFiles, WriterLayout) {
  ASSERT_EQ(KVR_putdouparam(task, KVR_DPAR_INTPNT_TOL_PFEAS, 0.1), KVR_RES_OK);
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_STAT_NAME, "run 1"), KVR_RES_OK);
  const std::string p = path("layout.par");
  ASSERT_EQ(KVR_writeparamfile(task, p.c_str()), KVR_RES_OK);
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  const size_t ni = KOVRAPARAM_NUMINT, nd = KOVRAPARAM_NUMDOU, ns = KOVRAPARAM_NUMSTR;
  ASSERT_EQ(lines.size(), 2 + ni + 1 + nd + 1 + ns + 2);
  EXPECT_EQ(lines[0], "BEGIN KOVRA");
  EXPECT_EQ(lines[1], "");
  char expect[128];
  std::snprintf(expect, sizeof expect, "%-48s %-18d", "KVR_IPAR_LOG",
                kovraparam_getintvalue(task, KVR_IPAR_LOG));
  EXPECT_EQ(lines[2 + KVR_IPAR_LOG], expect);
  EXPECT_EQ(lines[2 + ni], "");
  // 0.1 reads back from nine digits; the default of its neighbour too.
  EXPECT_EQ(lines[3 + ni + KVR_DPAR_INTPNT_TOL_PFEAS],
            "KVR_DPAR_INTPNT_TOL_PFEAS                        1.00000000e-01    ");
  EXPECT_EQ(lines[4 + ni + nd + KVR_SPAR_STAT_NAME],
            "KVR_SPAR_STAT_NAME                               run 1");
  // The default comment sign is written quoted, so that it reads back.
  EXPECT_EQ(lines[4 + ni + nd + KVR_SPAR_PARAM_COMMENT_SIGN],
            "KVR_SPAR_PARAM_COMMENT_SIGN                      \"%%\"");
  EXPECT_EQ(lines[lines.size() - 2], "");
  EXPECT_EQ(lines.back(), "END KOVRA");
}

TEST_F(ParamFiles, ReaderLineRules) {
  // Lines before the begin line are skipped; the begin and end lines are
  // known by their first characters; comment and blank lines are skipped; a
  // name is found in lower case; an on/off constant names an integer value;
  // a blank and a comment sign leave a string empty; nothing after the end
  // line is read.
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_STAT_KEY, "old"), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_PARAM_READ_CASE_NAME, 0), KVR_RES_OK);
  ASSERT_EQ(readtext("KVR_IPAR_LOG 1\n"
                     "BEGIN KOVRA and more\n"
                     "  % a comment\n"
                     "\n"
                     "   \t\n"
                     "kvr_ipar_log_file 3   % trailing comment\n"
                     "KVR_IPAR_WRITE_GENERIC_NAMES KVR_ON\n"
                     "KVR_DPAR_OPTIMIZER_MAX_TIME   12.5  \n"
                     "KVR_SPAR_STAT_KEY %\n"
                     "KVR_SPAR_STAT_NAME   a b  %c\n"
                     "END KOVRA, stop\n"
                     "KVR_IPAR_LOG 2\n"),
            KVR_RES_OK);
  EXPECT_NE(intpar(KVR_IPAR_LOG), 1);
  EXPECT_NE(intpar(KVR_IPAR_LOG), 2);
  EXPECT_EQ(intpar(KVR_IPAR_LOG_FILE), 3);
  EXPECT_EQ(intpar(KVR_IPAR_WRITE_GENERIC_NAMES), KVR_ON);
  double t = 0;
  ASSERT_EQ(KVR_getdouparam(task, KVR_DPAR_OPTIMIZER_MAX_TIME, &t), KVR_RES_OK);
  EXPECT_EQ(t, 12.5);
  EXPECT_EQ(strpar(KVR_SPAR_STAT_KEY), "");
  EXPECT_EQ(strpar(KVR_SPAR_STAT_NAME), "a b");
  EXPECT_TRUE(rep.codes.empty());

  // Another comment sign, from the parameter without its blanks.
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_PARAM_COMMENT_SIGN, " #"), KVR_RES_OK);
  ASSERT_EQ(readtext("BEGIN KOVRA\n# note\nKVR_SPAR_STAT_NAME 50% off # note\nEND KOVRA\n"),
            KVR_RES_OK);
  EXPECT_EQ(strpar(KVR_SPAR_STAT_NAME), "50% off");
}

TEST_F(ParamFiles, FileWithoutParameters) {
  msg.clear();
  EXPECT_EQ(readtext("nothing here\n"), KVR_RES_OK);
  EXPECT_NE(msg.find("No parameters found\n"), std::string::npos);
  msg.clear();
  EXPECT_EQ(readtext("BEGIN KOVRA"), KVR_RES_OK);
  EXPECT_EQ(msg.find("No parameters found"), std::string::npos);
}

// Failing lines: the code, the message, where the reading stops, and the
// switches for name case and for ignoring errors.
TEST_F(ParamFiles, ReaderRefusals) {
  struct Case {
    const char *line;
    int32_t casename, ignerror;
    KVRrescode_enum code;
    const char *text;
  } cases[] = {
      {"KVR_IPAR_NO_SUCH 1", 1, 0, KVR_RES_ERR_PARAM_NAME,
       "The parameter name 'KVR_IPAR_NO_SUCH' is invalid."},
      {"kvr_ipar_log 1", 1, 0, KVR_RES_ERR_PARAM_NAME,
       "The parameter name 'kvr_ipar_log' is invalid."},
      {"KVR_IPAR_LOG many", 1, 0, KVR_RES_ERR_PARAM_VALUE_STR,
       "The parameter value string 'many' for parameter KVR_IPAR_LOG is incorrect."},
      {"KVR_IPAR_LOG 1.5", 1, 0, KVR_RES_ERR_PARAM_VALUE_STR, nullptr},
      {"KVR_DPAR_OPTIMIZER_MAX_TIME ten", 1, 0, KVR_RES_ERR_PARAM_VALUE_STR, nullptr},
      {"KVR_IPAR_LOG -5", 1, 0, KVR_RES_ERR_PARAM_IS_TOO_SMALL, nullptr},
      {"KVR_IPAR_NO_SUCH 1", 1, 1, KVR_RES_OK, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_PARAM_READ_CASE_NAME, c.casename), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_PARAM_READ_IGN_ERROR, c.ignerror), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_LOG_FILE, 1), KVR_RES_OK);
    rep = Reports{};
    err.clear();
    EXPECT_EQ(readtext(std::string("BEGIN KOVRA\n") + c.line + "\nKVR_IPAR_LOG_FILE 4\nEND KOVRA\n"),
              c.code);
    ASSERT_EQ(rep.codes.size(), 1u);
    if (c.text) {
      EXPECT_EQ(rep.texts[0], c.text);
    }
    // Reading stops at a failing line unless errors are ignored.
    EXPECT_EQ(intpar(KVR_IPAR_LOG_FILE), c.ignerror ? 4 : 1);
  }
  // With errors printed on the error stream, an unknown name shows its line.
  ASSERT_EQ(KVR_putresponsefunc(task, nullptr, nullptr), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_PARAM_READ_IGN_ERROR, 0), KVR_RES_OK);
  err.clear();
  EXPECT_EQ(readtext("BEGIN KOVRA\n  KVR_IPAR_NO_SUCH   7 \n"), KVR_RES_ERR_PARAM_NAME);
  EXPECT_NE(err.find("The error occurred in line:\n  KVR_IPAR_NO_SUCH   7 \n"), std::string::npos)
      << err;
}

TEST_F(ParamFiles, FileNamesAndFailures) {
  // No name at all, and a file that does not open: warnings.
  EXPECT_EQ(KVR_readparamfile(task, nullptr), KVR_RES_OK);
  EXPECT_EQ(KVR_readparamfile(task, (dir + "/missing.par").c_str()), KVR_RES_OK);
  ASSERT_EQ(rep.codes.size(), 2u);
  EXPECT_EQ(rep.codes[0], KVR_RES_WRN_OPEN_PARAM_FILE);
  EXPECT_EQ(rep.texts[0], "Could not open the parameter file ''.");
  EXPECT_EQ(rep.codes[1], KVR_RES_WRN_OPEN_PARAM_FILE);

  // The names of the parameters serve when the argument is empty.
  const std::string p = path("byparam.par");
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_PARAM_WRITE_FILE_NAME, p.c_str()), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_LOG_FILE, 3), KVR_RES_OK);
  EXPECT_EQ(KVR_writeparamfile(task, ""), KVR_RES_OK);
  kvrtask_t back = newtask();
  ASSERT_EQ(KVR_putstrparam(back, KVR_SPAR_PARAM_READ_FILE_NAME, p.c_str()), KVR_RES_OK);
  EXPECT_EQ(KVR_readparamfile(back, nullptr), KVR_RES_OK);
  EXPECT_EQ(kovraparam_getintvalue(back, KVR_IPAR_LOG_FILE), 3);

  rep = Reports{};
  EXPECT_EQ(KVR_writeparamfile(newtask(), nullptr), KVR_RES_ERR_INVALID_FILE_NAME);
  EXPECT_EQ(KVR_writeparamfile(task, (dir + "/no/such/dir.par").c_str()), KVR_RES_ERR_FILE_OPEN);
  // A full device takes the open but not the bytes: the write is refused.
  if (::access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(KVR_writeparamfile(task, "/dev/full"), KVR_RES_ERR_FILE_WRITE);
  }
  EXPECT_EQ(KVR_writeparamfile(nullptr, "x"), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_readparamfile(nullptr, "x"), KVR_RES_ERR_NULL_TASK);
}

}  // namespace kovraparfile_test
