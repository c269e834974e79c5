// Fixed log messages: each prints exactly its text on the message stream and
// the log stream when KVR_IPAR_LOG is positive and its topic parameter reaches
// its threshold, and nothing otherwise.
#include "api/msgtxt.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "api/kovra.h"

namespace msgtxt_test_cpp {

// Runs the message functions on an empty task and compares what they print with expected strings.
// Two sinks gather the message and log streams, and the fixture's run clears both, makes one call,
// checks that the two agree and returns the text. One test walks a table of cases across log
// levels on both sides of each threshold, another relies on the levels a new task starts with, and
// the last checks the multi-line summary. Parameters stay set on the task between runs, so the
// table walk sets the ones it depends on before comparing.
struct Sink {
  std::string text;
  // Static, so it can serve as a plain C callback; h is the Sink address given when linking. It
  // appends rather than assigns because a message may arrive in several pieces.
  static void KVR_CALL fn(void *h, const char *s) { static_cast<Sink *>(h)->text += s; }
};

class Msgtxt : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    // The task keeps the addresses of msg and log, so these members must not move or die while the
    // task can still print.
    ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_MSG, &msg, Sink::fn), KVR_RES_OK);
    ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_LOG, &log, Sink::fn), KVR_RES_OK);
  }
  void TearDown() override {
    // The task goes before the environment it was made in, and both go while the sinks still
    // exist, since TearDown runs before the fixture's members are destroyed.
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
  // ASSERT_EQ needs a function returning void, and on failure it leaves only this helper; the
  // calling test goes on.
  void set(KVRiparam_enum p, int32_t v) { ASSERT_EQ(KVR_putintparam(task, p, v), KVR_RES_OK); }
  // Runs one message and answers what the message stream received; the log
  // stream must have received the same.
  std::string run(const std::function<KVRrescode_enum(kvrtaskt *)> &call) {
    msg.text.clear();
    log.text.clear();
    // EXPECT rather than ASSERT, because ASSERT's bare return would not compile in a function that
    // returns a string.
    EXPECT_EQ(call(task), KVR_RES_OK);
    EXPECT_EQ(log.text, msg.text);
    return msg.text;
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Sink msg, log;
};

constexpr int32_t kNone = -1;

struct Case {
  const char *what;
  int32_t topic;  // KVRiparam_enum, or kNone
  // Lowest topic value at which the message prints. With 2, as for a bound change, a topic of 2
  // prints and 1 is silent. Not used when topic is kNone.
  int32_t threshold;
  // Holds either a message function that takes just the task or a lambda that fixes the other
  // arguments.
  std::function<KVRrescode_enum(kvrtaskt *)> call;
  const char *text;
};

// Each width matches the value printed below it in the interior-point line case, so header and
// line stay aligned. PFEAS at width 8 gets three blanks of padding plus one separating blank.
const msgtxt_title kIntpntTitles[9] = {{0, 3, "ITE"},  {0, 8, "PFEAS"},     {0, 8, "DFEAS"},
                                       {0, 8, "GFEAS"}, {0, 10, "PRSTATUS"}, {0, 17, "POBJ"},
                                       {0, 17, "DOBJ"}, {0, 8, "MU"},        {0, 6, "TIME"}};

// In the formatted arguments 0 pads on the right and 2 on the left: 1.5 with 0, 8, 2 gives "1.50"
// and four blanks, 0.25 with 2, 8, 2 gives four blanks and "0.25". The name "x%s" must come out
// unchanged, which shows that it is not used as a format.
const Case kCases[] = {
    {"optimizer end", kNone, 1, [](kvrtaskt *t) { return msgtxt_optimizerterminated(t, 0, 8, 2, 1.5); },
     "Optimizer terminated. Time: 1.50    \n\n"},
    {"right-aligned time", kNone, 1,
     [](kvrtaskt *t) { return msgtxt_toconicterminated(t, 2, 8, 2, 0.25); },
     "Conic reformulation terminated. Time:     0.25\n"},
    {"presolve", KVR_IPAR_LOG_PRESOLVE, 1, msgtxt_presolvestarted, "Presolve started.\n"},
    {"reoptimization", KVR_IPAR_LOG_BI, 1,
     [](kvrtaskt *t) { return msgtxt_dualreoptterminated(t, 0, 8, 2, 3.0); },
     "Dual simplex reoptimization terminated. Time: 3.00    \n"},
    {"repair start", KVR_IPAR_LOG_FEAS_REPAIR, 1, msgtxt_primalrepairstarted,
     "Primal feasibility repair started.\n"},
    {"read end", KVR_IPAR_LOG_FILE, 1, [](kvrtaskt *t) { return msgtxt_readterminated(t, 0, 2, 1.0); },
     "Reading terminated. Time: 1.00\n"},
    {"open file", KVR_IPAR_LOG_FILE, 1, [](kvrtaskt *t) { return msgtxt_openfile(t, "a b.lp"); },
     "Open file 'a b.lp'\n"},
    {"error position", kNone, 1, [](kvrtaskt *t) { return msgtxt_errorposition(t, 3, 14); },
     "The error occurred at (#line,pos): 3,14\n"},
    {"expand", KVR_IPAR_LOG_EXPAND, 1,
     [](kvrtaskt *t) { return msgtxt_expandmaxnumanz(t, 10, 5000000000LL); },
     "Expanding the maximum number of A nonzeros from 10 to 5000000000.\n"},
    {"negative width", kNone, 1, [](kvrtaskt *t) { return msgtxt_optimizercons(t, 0, -16, 5); },
     "Optimizer  - Constraints            : 5\n"},
    {"two widths", kNone, 1,
     [](kvrtaskt *t) { return msgtxt_optimizerscalarvars(t, 0, 16, 7, 0, 16, 3); },
     "Optimizer  - Scalar variables       : 7                 conic                  : 3"
     "               \n"},
    {"interior-point header", KVR_IPAR_LOG_INTPNT, 1,
     [](kvrtaskt *t) { return msgtxt_intpntheader(t, kIntpntTitles); },
     "ITE PFEAS    DFEAS    GFEAS    PRSTATUS   POBJ              DOBJ              MU       "
     "TIME  \n"},
    {"interior-point line", KVR_IPAR_LOG_INTPNT, 1,
     [](kvrtaskt *t) {
       // The third number is the count of decimals in exponent form: -1.5 with width 10 and 2
       // decimals becomes "-1.50e+00" and one blank. The closing time is printed in fixed form
       // instead.
       const msgtxt_value m[7] = {{0, 8, 1, 1.0},   {0, 8, 1, 2.0},   {0, 8, 1, 0.5},
                                  {0, 10, 2, -1.5}, {0, 17, 9, 1.0},  {0, 17, 9, -2.0},
                                  {0, 8, 1, 1e-8}};
       return msgtxt_intpntline(t, 0, 3, 3, m, {0, 6, 2, 0.25});
     },
     "3   1.0e+00  2.0e+00  5.0e-01  -1.50e+00  1.000000000e+00   -2.000000000e+00  1.0e-08  "
     "0.25  \n"},
    {"stack size", KVR_IPAR_LOG_PRESOLVE, 1,
     [](kvrtaskt *t) { return msgtxt_presolvestksize(t, 12); },
     "Presolve   - Stk. size (kb) : 12\n"},
    {"simplex line in parts", KVR_IPAR_LOG_SIM, 1,
     [](kvrtaskt *t) {
       // Three calls build one line and just the last ends it. Its result code is the one run
       // checks; the other two show through the text alone.
       msgtxt_simiter(t, 2, 8, 12);
       msgtxt_simvaluena(t, 2, 12, "NA");
       return msgtxt_simtime(t, 2, 8, 2, 0.5);
     },
     "      12           NA     0.50\n"},
    {"repairing bounds", KVR_IPAR_LOG_FEAS_REPAIR, 1, msgtxt_repairingbounds,
     "\nRepairing bounds.\n"},
    {"bound change", KVR_IPAR_LOG_FEAS_REPAIR, 2,
     [](kvrtaskt *t) { return msgtxt_repairvarup(t, 2, 1.0, "x%s", 4, 2, 0.5); },
     "Increasing the upper bound 1.00e+00 on variable 'x%s' (4) with 5.00e-01.\n"},
    {"penalty objective", KVR_IPAR_LOG_FEAS_REPAIR, 2,
     [](kvrtaskt *t) { return msgtxt_penaltyobjective(t, 2, 2.5); },
     "Optimal objective value of the penalty problem: 2.50e+00\n"},
};

TEST_F(Msgtxt, PrintsAtTheLevelsOfItsTopic) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    // KVR_IPAR_LOG 0 silences everything, whatever the topic.
    set(KVR_IPAR_LOG, 0);
    // 100 is above every threshold in the table, so silence here can come only from KVR_IPAR_LOG
    // being 0.
    if (c.topic != kNone) set(static_cast<KVRiparam_enum>(c.topic), 100);
    EXPECT_EQ(run(c.call), "");
    // The lowest positive log level is enough: no message compares it further.
    set(KVR_IPAR_LOG, 1);
    // The topic is still 100 from the silent run, so this isolates the effect of raising
    // KVR_IPAR_LOG from 0 to 1.
    EXPECT_EQ(run(c.call), c.text);
    if (c.topic == kNone) continue;
    auto topic = static_cast<KVRiparam_enum>(c.topic);
    set(topic, c.threshold);
    EXPECT_EQ(run(c.call), c.text);
    set(topic, c.threshold - 1);
    EXPECT_EQ(run(c.call), "");
  }
}

TEST_F(Msgtxt, DefaultsLogRepairStepsButNotBoundChangesOrGrowth) {
  // No parameter is set in this test, so a change of a default level shows up here.
  EXPECT_EQ(run(msgtxt_repairingbounds), "\nRepairing bounds.\n");
  EXPECT_EQ(run([](kvrtaskt *t) { return msgtxt_repairconfx(t, 2, 0.0, "c", 0, 2, 1.0); }), "");
  EXPECT_EQ(run([](kvrtaskt *t) { return msgtxt_expandmaxnumvar(t, 1, 2); }), "");
  EXPECT_EQ(run(msgtxt_optimizerstarted), "Optimizer started.\n");
}

TEST_F(Msgtxt, SummaryPrintsTwelveLinesAndABlankOne) {
  // Value-initialised, so fields not set below print as zero, such as the interior-point time of
  // 0.00.
  msgtxt_summary s{};
  s.cj = 0, s.cw = 8, s.tj = 0, s.tw = 8, s.tp = 2;
  s.optimizer = "";
  s.optimizertime = 1.25;
  s.intpntiter = 9;
  // Needs more than 32 bits, and its ten digits exceed the eight places counts are padded to, so
  // it must print whole and push the time column right.
  s.biprimaliter = 5000000000LL;
  s.mionumrelax = 3;
  s.miotime = 0.5;
  std::string out = run([&](kvrtaskt *t) { return msgtxt_optimizersummary(t, &s); });
  // rfind with position 0 can match only at the start, so a result of 0 means the output begins
  // with this text.
  EXPECT_EQ(out.rfind("Optimizer summary\n"
                      "  Optimizer                 -                        time: 1.25    \n"
                      "    Interior-point          - iterations : 9         time: 0.00    \n",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("        Primal              - iterations : 5000000000  time: 0.00    \n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("    Mixed integer           - relaxations: 3         time: 0.50    \n\n"),
            std::string::npos)
      << out;
  size_t lines = 0;
  // The comparison adds 1 for each newline; the blank closing line makes the thirteenth.
  for (char ch : out) lines += ch == '\n';
  EXPECT_EQ(lines, 13u);
}

}  // namespace msgtxt_test_cpp
