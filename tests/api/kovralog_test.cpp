// Optimizer log, progress events and summaries: scripted optimizer runs go
// through the event handlers, and the message stream and the host's progress
// callback must receive exactly what the log and the dispatch promise.
#include "api/kovralog.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "basic/bi.h"
#include "cpub/systime.h"
#include "optimize/optslv.h"
#include "prslv/prslv.h"

namespace kovralog_test_cpp {

// Collects the text of one message stream. It appends, since a log line may arrive in several
// pieces.
struct Sink {
  std::string text;
  static void KVR_CALL fn(void *h, const char *s) { static_cast<Sink *>(h)->text += s; }
};

// The host: records every callback code and asks to stop at one code.
struct Host {
  std::vector<int> codes;
  // The -1 set here means that the host asks for no stop. Tests assign it again to switch a stop
  // off.
  int stopat = -1;
  static int32_t KVR_CALL fn(kvrtask_t, void *h, int32_t code, const double *,
                             const int32_t *, const int64_t *) {
    auto *host = static_cast<Host *>(h);
    // Recorded before the answer is given, so an event that the host stops still shows up in
    // codes.
    host->codes.push_back(code);
    // A nonzero answer is the request to stop.
    return code == host->stopat ? 1 : 0;
  }
};

// Reads an expected log in binary mode, so the comparison is byte for byte. A file that cannot be
// opened is reported by name, and the function then returns an empty string.
std::string readfile(const std::string &name) {
  std::ifstream in(std::string(KOVRA_TEST_DATA) + "/kovralog/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the clock readings of a mixed-integer log by "T": the last column
// of the progress lines and the time of the closing line.
std::string masktimes(const std::string &log) {
  std::istringstream in(log);
  std::string line, out;
  const std::string closing = "Mixed integer optimizer terminated. Time: ";
  while (std::getline(in, line)) {
    // Progress lines are recognized by starting with a digit, which headings and summary lines
    // must not do.
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
      const size_t end = line.find_last_not_of(' ');
      // Finds the last word while ignoring blanks after it. In "4 6 0.31  " only 0.31 is replaced,
      // and the trailing blanks stay.
      const size_t start = line.rfind(' ', end) + 1;
      line.replace(start, end - start + 1, "T");
    } else if (line.rfind(closing, 0) == 0) {
      line = closing + "T";
    }
    // getline removes the line end, so it is put back here. A last line without one gains it.
    out += line + "\n";
  }
  return out;
}

// Each test gets a task whose message and warning streams go to separate sinks and whose progress
// callback is the recording host. The task keeps pointers to these members, which works because
// TearDown deletes the task before the members are destroyed.
class Kovralog : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_MSG, &msg, Sink::fn), KVR_RES_OK);
    ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_WRN, &wrn, Sink::fn), KVR_RES_OK);
    ASSERT_EQ(KVR_putcallbackfunc(task, Host::fn, &host), KVR_RES_OK);
    // The levels the expected logs were written for.
    set(KVR_IPAR_LOG, 10);
    set(KVR_IPAR_LOG_CUT_SECOND_OPT, 1);
    // These topics sit at level 1, so a cut of 1 takes them to 0 from the second optimization on.
    for (auto p : {KVR_IPAR_LOG_INTPNT, KVR_IPAR_LOG_PRESOLVE, KVR_IPAR_LOG_BI, KVR_IPAR_LOG_ORDER,
                   KVR_IPAR_LOG_MIO, KVR_IPAR_LOG_SIM})
      set(p, 1);
    set(KVR_IPAR_LOG_MIO_FREQ, 10);
    // A negative limit means no limit, so a slow machine cannot stop a scripted run.
    setd(KVR_DPAR_OPTIMIZER_MAX_TIME, -1.0);
    setd(KVR_DPAR_MIO_MAX_TIME, -1.0);
  }
  void TearDown() override {
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
  void set(KVRiparam_enum p, int32_t v) { ASSERT_EQ(KVR_putintparam(task, p, v), KVR_RES_OK); }
  void setd(KVRdparam_enum p, double v) { ASSERT_EQ(KVR_putdouparam(task, p, v), KVR_RES_OK); }
  // Drops what was recorded but leaves the task as it is, including its parameters and its count
  // of optimizations.
  void clear() {
    msg.text.clear();
    wrn.text.clear();
    host.codes.clear();
  }
  // Reads the clock through the task's own system layer, for tests where the handler takes its own
  // readings and the expected times must be on the same clock.
  double now() {
    double x = 0;
    sysenv_gettime(task->sys, &x);
    return x;
  }

  // One LP optimization by the interior point and basis identification, as
  // the optimize entry and the LP flow raise its events. Times are samples
  // from t0 on, so that the log is the same in every run.
  void lprun(double t0) {
    kovralog_beginoptimize(task, &t0);
    kovralog_begincontinuous(task);
    // Zeroed first, so each item that is not set below has a defined value.
    optslv_info info{};
    // A reference into info, so the values set through p reach the handlers when info is passed.
    prslv_info &p = info.intpnt.presolve;
    p.totaltime = 0.02;
    p.elitime = 0.01;
    p.lindeptime = 0.005;
    p.elinumtries = 2;
    p.elinumfreedcon = 1;
    p.lindepnumtries = 1;
    p.lindepnum = 0;
    // By the codes expected in kLpRunCodes, 28 begins the presolve, 29 to 33 are steps within it
    // and 36 ends it.
    for (int32_t e : {28, 29, 30, 31, 33, 36}) kovralog_lpflowcb(task, e, &info);
    optslv_ipinfo &r = info.intpnt;
    r.gpemployed = 1;
    r.gpsavednzs = 250;
    workcount_setu64(&r.gpsavedflops, 1500000);
    // Events 65 and 68 both reach the host as KVR_CALLBACK_IM_ORDER.
    kovralog_lpflowcb(task, 65, &info);
    kovralog_lpflowcb(task, 68, &info);
    kovralog_optimizerevent(task, 0);

    r.starttime = t0 + 0.05;
    r.numcon = 3;
    r.numvar = 4;
    r.factornumnzbefore = 10000;
    r.factornumnz = 10001;
    r.factordimdense = 2;
    workcount_setu64(&r.factorflops, 123456);
    r.factorsetuptime = 0.01;
    const double pobj[] = {10.0, 4.5, 4.000001};
    const double dobj[] = {-2.0, 3.9, 3.999999};
    for (int32_t k = 0; k < 3; ++k) {
      r.iter = k;
      // The measures shrink with k. For k = 1 the primal value is 0.5, the dual one 1.0 and mu is
      // 5e-4.
      r.primalfeas = 1.0 / (k + 1);
      r.dualfeas = 2.0 / (k + 1);
      r.gfeas = 0.5 / (k + 1);
      r.optstatus = k == 0 ? 0.0 : k * 0.5;
      r.mu = 1e-3 / (k + 1);
      r.primalobj = pobj[k];
      r.dualobj = dobj[k];
      const double sample = t0 + 0.1 * (k + 1);
      // Stores the figures of this iteration before the progress event is raised, so the event
      // finds them current. Swapping the two calls would leave the event with the figures of the
      // iteration before.
      kovralog_putintpntinfo(task, &r, &sample);
      kovralog_optimizerprogress(task, 1, &sample);
    }
    kovralog_optimizerevent(task, 3);

    bi_info b{};
    // The times give 0.2 seconds for the whole phase, 0.04 for the primal part and 0.13 for the
    // dual part.
    b.start = t0 + 0.4;
    b.end = t0 + 0.6;
    b.primalstart = t0 + 0.41;
    b.primalend = t0 + 0.45;
    b.dualstart = t0 + 0.45;
    b.dualend = t0 + 0.58;
    b.primaliter = 3;
    b.dualiter = 5;
    for (int32_t e : {8, 10, 12, 13, 14, 16, 17, 27}) kovralog_bicb(task, e, &b);
    // An end sample 1.25 after t0 makes the reported optimizer time 1.25, whatever t0 is.
    const double t1 = t0 + 1.25;
    kovralog_endoptimize(task, &t1);
  }

  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Sink msg, wrn;
  Host host;
};

// The codes the host receives in one run of lprun.
const std::vector<int> kLpRunCodes = {
    KVR_CALLBACK_BEGIN_OPTIMIZER, KVR_CALLBACK_BEGIN_PRESOLVE,   KVR_CALLBACK_IM_PRESOLVE,
    KVR_CALLBACK_IM_PRESOLVE,     KVR_CALLBACK_IM_PRESOLVE,      KVR_CALLBACK_IM_PRESOLVE,
    KVR_CALLBACK_END_PRESOLVE,    KVR_CALLBACK_IM_ORDER,         KVR_CALLBACK_IM_ORDER,
    KVR_CALLBACK_BEGIN_INTPNT,    KVR_CALLBACK_INTPNT,           KVR_CALLBACK_INTPNT,
    KVR_CALLBACK_INTPNT,          KVR_CALLBACK_END_INTPNT,       KVR_CALLBACK_BEGIN_BI,
    KVR_CALLBACK_BEGIN_PRIMAL_BI, KVR_CALLBACK_UPDATE_PRIMAL_BI, KVR_CALLBACK_END_PRIMAL_BI,
    KVR_CALLBACK_BEGIN_DUAL_BI,   KVR_CALLBACK_UPDATE_DUAL_BI,   KVR_CALLBACK_END_DUAL_BI,
    KVR_CALLBACK_END_BI,          KVR_CALLBACK_END_OPTIMIZER};

TEST_F(Kovralog, LpRunPrintsGoldenLogAndCallsHostInOrder) {
  ASSERT_EQ(KVR_puttaskname(task, "lp1"), KVR_RES_OK);
  // The sizes are written straight into the task data, because the run is scripted and no problem
  // is built.
  task->data.numcon = 3;
  task->data.numvar = 4;
  lprun(100.0);
  EXPECT_EQ(msg.text, readfile("lp_first.log"));
  EXPECT_EQ(host.codes, kLpRunCodes);
  EXPECT_EQ(wrn.text, "");  // nothing perturbed, nothing skipped
  // A termination code of 0 means that neither the host nor a limit stopped the run.
  EXPECT_EQ(kovralog_gettrmcode(task), 0);
  double t = 0;
  ASSERT_EQ(KVR_getdouinf(task, KVR_DINF_OPTIMIZER_TIME, &t), KVR_RES_OK);
  EXPECT_DOUBLE_EQ(t, 1.25);
}

// From the second optimization on every optimizer level is lowered by
// KVR_IPAR_LOG_CUT_SECOND_OPT: only the problem block and the optimizer's
// start and end lines remain at these levels; the host sees every event.
TEST_F(Kovralog, SecondOptimizationPrintsOnlyTheFrame) {
  ASSERT_EQ(KVR_puttaskname(task, "lp1"), KVR_RES_OK);
  lprun(100.0);
  // Drops the output of the first run, which is needed only to make the next one the second
  // optimization of this task.
  clear();
  lprun(200.0);
  EXPECT_EQ(msg.text, readfile("lp_second.log"));
  EXPECT_EQ(host.codes, kLpRunCodes);
  // Raising the topic levels above the cut brings the lines back.
  clear();
  set(KVR_IPAR_LOG_PRESOLVE, 2);
  // Presolve is now at 2 - 1 = 1 and prints again. The interior-point topic is still at 1 - 1 = 0,
  // so its iteration header stays away.
  lprun(300.0);
  EXPECT_NE(msg.text.find("Presolve started.\n"), std::string::npos);
  EXPECT_EQ(msg.text.find("ITE PFEAS"), std::string::npos);
}

TEST_F(Kovralog, LogZeroSilencesEverythingButTheHostStillHearsAll) {
  set(KVR_IPAR_LOG, 0);
  lprun(100.0);
  EXPECT_EQ(msg.text, "");
  // Log levels decide what is printed and must not filter what the host receives.
  EXPECT_EQ(host.codes, kLpRunCodes);
}

TEST_F(Kovralog, CallbackStop) {
  double t0 = 10.0;
  kovralog_beginoptimize(task, &t0);
  // Of the events below only number 1 maps to this code. Event 0 is the begin of the same
  // optimizer and passes.
  host.stopat = KVR_CALLBACK_INTPNT;
  EXPECT_EQ(kovralog_optimizerevent(task, 0), KOVRALOG_GO);
  EXPECT_EQ(kovralog_optimizerevent(task, 1), KOVRALOG_USERSTOP);
  // An optimizer event that is stopped leaves its reason in the task, where it stays until the
  // next kovralog_beginoptimize.
  EXPECT_EQ(kovralog_gettrmcode(task), KVR_RES_TRM_USER_CALLBACK);
  // Later events go on unless the host stops them again.
  EXPECT_EQ(kovralog_optimizerevent(task, 2), KOVRALOG_GO);

  // Public-code events return the termination code but leave the task's alone.
  kovralog_beginoptimize(task, &t0);
  // The kovralog_beginoptimize just before has cleared the termination code, so the 0 checked
  // below shows that this path does not set it.
  host.stopat = KVR_CALLBACK_BEGIN_READ;
  EXPECT_EQ(kovralog_callbackevent(task, KVR_CALLBACK_BEGIN_READ), KVR_RES_TRM_USER_CALLBACK);
  EXPECT_EQ(kovralog_gettrmcode(task), 0);
  // So does the begin of an optimization, whose answer the entry hands on.
  host.stopat = KVR_CALLBACK_BEGIN_OPTIMIZER;
  EXPECT_EQ(kovralog_beginoptimize(task, &t0), KVR_RES_TRM_USER_CALLBACK);

  // Without a callback nothing is called.
  ASSERT_EQ(KVR_putcallbackfunc(task, nullptr, nullptr), KVR_RES_OK);
  // Emptied after the callback is removed, so any code found at the end would come from a call
  // that should not happen.
  host.codes.clear();
  EXPECT_EQ(kovralog_callprogress(task, KVR_CALLBACK_IM_MIO), 0);
  EXPECT_EQ(kovralog_optimizerevent(task, 1), KOVRALOG_GO);
  EXPECT_TRUE(host.codes.empty());
}

TEST_F(Kovralog, TimeLimitStopsContinuousOptimizers) {
  // With a start at 10.0 and a limit of 0.5, the sample 10.75 is 0.75 in and past the limit. The
  // sample 10.5 used first lies exactly on it and must not stop.
  double t0 = 10.0, t1 = 10.75;
  setd(KVR_DPAR_OPTIMIZER_MAX_TIME, 0.5);
  kovralog_beginoptimize(task, &t0);
  // Removes the begin event, so the host counts below cover just the progress calls.
  clear();
  // Not yet past the limit.
  double early = 10.5;
  EXPECT_EQ(kovralog_optimizerprogress(task, 1, &early), KOVRALOG_GO);
  EXPECT_EQ(msg.text.find("Maximum"), std::string::npos);
  // Past it: stop, with the line, after the callback was called.
  EXPECT_EQ(kovralog_optimizerprogress(task, 1, &t1), KOVRALOG_MAXTIME);
  EXPECT_EQ(kovralog_gettrmcode(task), KVR_RES_TRM_MAX_TIME);
  EXPECT_NE(msg.text.find("Maximum amount of time 0.50 is reached.\n"), std::string::npos);
  // The event that hit the limit was reported to the host as well, so both progress calls count.
  EXPECT_EQ(host.codes.size(), 2u);
  // Every later event stops too, except an END event.
  EXPECT_EQ(kovralog_optimizerevent(task, 2), KOVRALOG_MAXTIME);
  // Event 3 ends the interior-point optimizer. It goes through after a stop, so that the host sees
  // the end of what it saw begin.
  EXPECT_EQ(kovralog_optimizerevent(task, 3), KOVRALOG_GO);
  EXPECT_EQ(host.codes.size(), 4u);

  // A zero limit stops at the first non-END event with a positive time; a
  // negative one never stops.
  setd(KVR_DPAR_OPTIMIZER_MAX_TIME, 0.0);
  kovralog_beginoptimize(task, &t0);
  // The elapsed 0.75 is already over a limit of 0, yet the end event passes. The begin of the
  // presolve on the next line is the first to stop.
  EXPECT_EQ(kovralog_optimizerprogress(task, 3, &t1), KOVRALOG_GO);
  EXPECT_EQ(kovralog_optimizerprogress(task, 28, &t1), KOVRALOG_MAXTIME);
  setd(KVR_DPAR_OPTIMIZER_MAX_TIME, -1.0);
  kovralog_beginoptimize(task, &t0);
  double late = 1e6;
  EXPECT_EQ(kovralog_optimizerprogress(task, 1, &late), KOVRALOG_GO);
  // A new optimization clears the termination code.
  EXPECT_EQ(kovralog_gettrmcode(task), 0);
}

TEST_F(Kovralog, PublicCodes) {
  // Several events share one public code, such as 5 and 6. Numbers without a code of their own,
  // including the negative one, give 93.
  const struct {
    int32_t event, code;
  } cases[] = {{0, KVR_CALLBACK_BEGIN_INTPNT},
               {5, KVR_CALLBACK_CONIC},
               {6, KVR_CALLBACK_CONIC},
               {9, KVR_CALLBACK_IM_BI},
               {26, KVR_CALLBACK_END_DUAL_SIMPLEX_BI},
               {32, KVR_CALLBACK_IM_PRESOLVE},
               {34, KVR_CALLBACK_UPDATE_PRESOLVE},
               {43, KVR_CALLBACK_IM_PRIMAL_SIMPLEX},
               {50, KVR_CALLBACK_END_DUAL_SIMPLEX},
               {51, 93},
               {52, 93},
               {53, KVR_CALLBACK_IM_BI},
               {64, KVR_CALLBACK_IM_BI},
               {77, KVR_CALLBACK_IM_LU},
               {80, KVR_CALLBACK_IM_LU},
               {81, KVR_CALLBACK_IM_SIMPLEX},
               {85, KVR_CALLBACK_IM_ORDER},
               {86, KVR_CALLBACK_IM_ORDER},
               {88, KVR_CALLBACK_IM_BI},
               {89, 93},
               {-1, 93}};
  for (const auto &c : cases) EXPECT_EQ(kovralog_publiccode(c.event), c.code) << c.event;
  // Events without a public code reach the host as 93.
  kovralog_optimizerevent(task, 51);
  // A number far beyond the table must be handled like a gap inside it.
  kovralog_optimizerevent(task, 200);
  EXPECT_EQ(host.codes, (std::vector<int>{93, 93}));
}

// The basis identification log: start and end lines at level 1; column
// headers, iteration lines and the crash at level 2, with the phase's
// measures when it has them.
TEST_F(Kovralog, BasisIdentificationLevels) {
  kovrainfo_putliinf(task, KVR_LIINF_BI_PRIMAL_ITER, 12);
  kovrainfo_putdinf(task, KVR_DINF_BI_PRIMAL_TIME, 0.5);
  kovrainfo_putliinf(task, KVR_LIINF_BI_DUAL_ITER, 7);
  kovrainfo_putdinf(task, KVR_DINF_BI_DUAL_TIME, 0.25);
  kovrainfo_putdstat(task, KVR_DINF_PRIVATE_BI_PRIMAL_FEAS, 1e-9);
  kovrainfo_putdstat(task, KVR_DINF_PRIVATE_BI_PRIMAL_OBJ, 3.5);
  // 0.125 lies exactly between two printed values, and the expected text shows it as 0.12.
  kovrainfo_putdstat(task, KVR_DINF_PRIVATE_BI_CRASH_TIME, 0.125);
  // Marks the primal phase as having measures, which adds the PFEAS and POBJ columns. The dual
  // phase is not marked, so its header has only ITER and TIME.
  kovrainfo_putistat(task, KVR_IINF_PRIVATE_BI_PRIMAL_INFO, 1);
  // Events 12 and 13 each print the primal iteration line, as 16 and 17 do for the dual one, so
  // each line is expected twice at level 2. Events 87 and 88 frame the crash, which is silent at
  // level 1.
  const int32_t events[] = {10, 12, 13, 14, 16, 17, 87, 88};
  for (int32_t e : events) kovralog_optimizerevent(task, e);
  EXPECT_EQ(msg.text,
            "Primal basis identification phase started.\n"
            "Primal basis identification phase terminated. Time: 0.50\n"
            "Dual basis identification phase started.\n"
            "Dual basis identification phase terminated. Time: 0.25\n");
  clear();
  set(KVR_IPAR_LOG_BI, 2);
  for (int32_t e : events) kovralog_optimizerevent(task, e);
  EXPECT_EQ(msg.text,
            "Primal basis identification phase started.\n"
            "ITER      PFEAS       POBJ                  TIME\n"
            "12        1.00e-09    3.5000000000e+00      0.50\n"
            "12        1.00e-09    3.5000000000e+00      0.50\n"
            "Primal basis identification phase terminated. Time: 0.50\n"
            "Dual basis identification phase started.\n"
            "ITER      TIME\n"
            "7         0.25    \n"
            "7         0.25    \n"
            "Dual basis identification phase terminated. Time: 0.25\n"
            "Basis crash started.\n"
            "Basis crash terminated. Time: 0.12\n");
}

TEST_F(Kovralog, PresolveWarnings) {
  prslv_info p{};
  p.lindepskipped = 1;
  p.outofspace = 1;
  p.numpert = 4;
  p.totpert = 0.125;
  // Copies the figures into the task without raising an event. The presolve end event on the next
  // line then finds them there.
  kovralog_putpresolveinfo(task, &p);
  kovralog_optimizerevent(task, 36);
  // The warnings are matched by number, one for each condition set above: the skipped dependency
  // check, the lack of space and the perturbation.
  EXPECT_NE(wrn.text.find(" 800: "), std::string::npos) << wrn.text;
  EXPECT_NE(wrn.text.find(" 802: "), std::string::npos) << wrn.text;
  EXPECT_NE(wrn.text.find(" 803: "), std::string::npos) << wrn.text;
  EXPECT_NE(wrn.text.find("was 4 and the total pertubation was 1.25e-01."), std::string::npos)
      << wrn.text;
  // The summary ends with the presolve end line after the warnings.
  EXPECT_EQ(msg.text.substr(msg.text.rfind("Presolve terminated")),
            "Presolve terminated. Time: 0.00    \n");
}

TEST_F(Kovralog, StatisticsCopies) {
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_LOG_INTPNT, 0), KVR_RES_OK);
  // For a maximization the optimizer's objectives are stored with the opposite sign, so 1.5 must
  // be read back as -1.5 and -2.5 as 2.5.
  task->data.objsense = 1;  // maximize: objectives change sign
  // The handlers called here get no time sample and read the clock themselves. Starting 5 seconds
  // back makes the expected optimizer time about 5, with half a second allowed for the run.
  double t0 = now() - 5.0;
  kovralog_beginoptimize(task, &t0);
  optslv_info info{};
  info.intpnt.starttime = now() - 2.0;
  info.intpnt.iter = 7;
  info.intpnt.primalobj = 1.5;
  info.intpnt.dualobj = -2.5;
  // Needs more than 32 bits, so a copy through a 32-bit item would lose it. The stack size below
  // has the same purpose.
  info.intpnt.factornumnz = 1LL << 40;
  workcount_setu64(&info.intpnt.factorflops, 1000);
  info.intpnt.presolve.after.numnza = 77;
  info.intpnt.presolve.stacksize = 3LL << 33;
  // Event 1 brings over the interior-point figures and event 36 the presolve figures, both from
  // the same structure.
  kovralog_lpflowcb(task, 1, &info);
  kovralog_lpflowcb(task, 36, &info);
  EXPECT_EQ(kovrainfo_getiinf(task, KVR_IINF_INTPNT_ITER), 7);
  EXPECT_EQ(kovrainfo_getdinf(task, KVR_DINF_INTPNT_PRIMAL_OBJ), -1.5);
  EXPECT_EQ(kovrainfo_getdinf(task, KVR_DINF_INTPNT_DUAL_OBJ), 2.5);
  EXPECT_EQ(kovrainfo_getliinf(task, KVR_LIINF_INTPNT_FACTOR_NUM_NZ), 1LL << 40);
  EXPECT_EQ(kovrainfo_getlstat(task, KVR_LIINF_PRIVATE_INTPNT_FACTOR_NUM_NZ_AFTER), 1LL << 40);
  EXPECT_EQ(kovrainfo_getdinf(task, KVR_DINF_INTPNT_FACTOR_NUM_FLOPS), 1000.0);
  EXPECT_EQ(kovrainfo_getdstat(task, KVR_DINF_PRIVATE_INTPNT_FACTOR_HAT_SCHUR_FLOPS), 1000.0);
  EXPECT_NEAR(kovrainfo_getdinf(task, KVR_DINF_INTPNT_TIME), 2.0, 0.5);
  EXPECT_NEAR(kovrainfo_getdinf(task, KVR_DINF_OPTIMIZER_TIME), 5.0, 0.5);
  EXPECT_EQ(kovrainfo_getistat(task, KVR_IINF_PRIVATE_PRESOLVE_FNUMNZA), 77);
  EXPECT_EQ(kovrainfo_getlstat(task, KVR_LIINF_PRIVATE_PRESOLVE_STACK_SIZE), 3LL << 33);

  bi_info b{};
  b.start = 1.0;
  b.end = 4.0;
  b.primalstart = 1.0;
  b.primalend = 1.5;
  // Only the primal side is marked as having measures, so the dual flag must read 0 below.
  b.hasprimal = 1;
  b.primalobj = 2.0;
  b.cleandualdegiter = 9;
  b.crashtime = 0.75;
  // Intermediate events leave the items alone.
  kovralog_bicb(task, 11, &b);
  EXPECT_EQ(kovrainfo_getliinf(task, KVR_LIINF_BI_CLEAN_DUAL_DEG_ITER), 0);
  // The end event copies all the items at once. The times are differences: 4.0 - 1.0 = 3.0 for the
  // phase and 1.5 - 1.0 = 0.5 for its primal part.
  kovralog_bicb(task, 27, &b);
  EXPECT_EQ(kovrainfo_getliinf(task, KVR_LIINF_BI_CLEAN_DUAL_DEG_ITER), 9);
  EXPECT_EQ(kovrainfo_getistat(task, KVR_IINF_PRIVATE_BI_PRIMAL_INFO), 1);
  EXPECT_EQ(kovrainfo_getistat(task, KVR_IINF_PRIVATE_BI_DUAL_INFO), 0);
  EXPECT_EQ(kovrainfo_getdstat(task, KVR_DINF_PRIVATE_BI_PRIMAL_OBJ), -2.0);
  EXPECT_EQ(kovrainfo_getdinf(task, KVR_DINF_BI_TIME), 3.0);
  EXPECT_EQ(kovrainfo_getdinf(task, KVR_DINF_BI_PRIMAL_TIME), 0.5);
  EXPECT_EQ(kovrainfo_getdstat(task, KVR_DINF_PRIVATE_BI_CRASH_TIME), 0.75);
}

// Classic simplex: the setup end prints the simplex problem block (at most
// twice per optimization), the hot-start lines and the column header; the
// iteration line shows the measures of the side the optimizer solves.
TEST_F(Kovralog, ClassicSimplexLines) {
  set(KVR_IPAR_LOG_SIM, 4);
  // A start at 0 makes the total time equal to the sample, so 1.5 appears as 1.50 under TOTTIME.
  double t0 = 0.0;
  kovralog_beginoptimize(task, &t0);
  clear();
  kovrainfo_putiinf(task, KVR_IINF_SIM_NUMCON, 5);
  kovrainfo_putiinf(task, KVR_IINF_SIM_NUMVAR, 6);
  kovrainfo_putiinf(task, KVR_IINF_SIM_DUAL_ITER, 9);
  // One degenerate iteration out of 9 prints as 10.00, because the share is taken over the count
  // plus one: 100 * 1 / (9 + 1).
  kovrainfo_putiinf(task, KVR_IINF_SIM_DUAL_DEG_ITER, 1);
  kovrainfo_putdinf(task, KVR_DINF_SIM_DUAL_TIME, 0.5);
  kovrainfo_putdstat(task, KVR_DINF_PRIVATE_SIMPLEX_DUAL_FEAS, 0.25);
  kovrainfo_putdstat(task, KVR_DINF_PRIVATE_SIMPLEX_DUAL_OBJ, -1.0);
  double sample = 1.5;
  // The setup end needs no clock sample, so a null pointer is passed. The iteration event after it
  // gives one for its time column.
  kovralog_optimizerprogress(task, 47, nullptr);
  kovralog_optimizerprogress(task, 48, &sample);
  EXPECT_EQ(msg.text,
            "Dual simplex optimizer setup terminated.\n"
            "Optimizer  - solved problem         : the primal      \n"
            "Optimizer  - Constraints            : 5               \n"
            "Optimizer  - Scalar variables       : 6                 conic                  : "
            "0               \n"
            "Optimizer  - hotstart               : no              \n"
            "ITER      DEGITER(%)  PFEAS       DFEAS       POBJ                  DOBJ             "
            "     TIME      TOTTIME \n"
            "9         10.00       NA          2.50e-01    NA                    "
            "-1.0000000000e+00     0.50      1.50    \n");
  clear();
  kovralog_optimizerevent(task, 47);
  kovralog_optimizerevent(task, 47);
  // One block was printed before clear, so only one more is allowed. Equal first and last
  // positions show that the second of these two events did not print another.
  EXPECT_EQ(msg.text.find("solved problem"), msg.text.rfind("solved problem"));
}

// Simplex reoptimization after basis identification: header and lines written
// in several calls, "NA" where a side has no measures.
TEST_F(Kovralog, ReoptimizationLines) {
  kovrainfo_putliinf(task, KVR_LIINF_BI_CLEAN_PRIMAL_ITER, 3);
  // The share is 100 * 1 / (3 + 1) = 25.00, by the same rule as in the classic simplex line.
  kovrainfo_putliinf(task, KVR_LIINF_BI_CLEAN_PRIMAL_DEG_ITER, 1);
  kovrainfo_putdinf(task, KVR_DINF_BI_CLEAN_PRIMAL_TIME, 0.5);
  // Only the primal side is marked, so DFEAS and DOBJ print as NA.
  kovrainfo_putistat(task, KVR_IINF_PRIVATE_BI_PRIMAL_INFO, 1);
  kovrainfo_putdstat(task, KVR_DINF_PRIVATE_BI_PRIMAL_FEAS, 0.001);
  kovrainfo_putdstat(task, KVR_DINF_PRIVATE_BI_PRIMAL_OBJ, -2.0);
  for (int32_t e : {18, 19, 22, 25}) kovralog_optimizerevent(task, e);
  const std::string line =
      "3         25.00       1.00e-03    NA          -2.000000000000e+00   NA                    "
      "0.50    \n";
  EXPECT_EQ(msg.text,
            "Simplex reoptimization started.\n"
            "Primal simplex reoptimization started.\n"
            "ITER      DEGITER(%)  PFEAS       DFEAS       POBJ                  DOBJ              "
            "    TIME\n" +
                line + line + "Primal simplex reoptimization terminated. Time: 0.50    \n");
}

// Lines of the events that carry a public code.
TEST_F(Kovralog, CallbackEventLines) {
  set(KVR_IPAR_LOG_SIM, 4);
  set(KVR_IPAR_LOG_FILE, 1);
  set(KVR_IPAR_LOG_SENSITIVITY, 0);
  kovrainfo_putliinf(task, KVR_LIINF_SIMPLEX_ITER, 42);
  kovrainfo_putdstat(task, KVR_DINF_PRIVATE_SIMPLEX_PRIMAL_FEAS, 0.5);
  // This flag and the one for the dual objective turn their columns into NA, whatever value is
  // stored for them.
  kovrainfo_putistat(task, KVR_IINF_PRIVATE_SIMPLEX_DUAL_FEAS_NA, 1);
  kovrainfo_putdstat(task, KVR_DINF_PRIVATE_SIMPLEX_PRIMAL_OBJ, 1.25);
  kovrainfo_putistat(task, KVR_IINF_PRIVATE_SIMPLEX_DUAL_OBJ_NA, 1);
  kovrainfo_putdinf(task, KVR_DINF_SIM_TIME, 0.75);
  kovrainfo_putdinf(task, KVR_DINF_READ_DATA_TIME, 2.5);
  kovrainfo_putdstat(task, KVR_DINF_PRIVATE_SENSITIVITY_DUAL_TIME, 0.5);
  const int32_t codes[] = {
      KVR_CALLBACK_BEGIN_SIMPLEX, KVR_CALLBACK_UPDATE_SIMPLEX,         KVR_CALLBACK_END_SIMPLEX,
      KVR_CALLBACK_END_READ,      KVR_CALLBACK_BEGIN_DUAL_SENSITIVITY, KVR_CALLBACK_IM_SIMPLEX};
  // The sensitivity event is silent because its level is 0, and the last code prints no line
  // either. Both still reach the host, as the comparison of codes shows.
  for (int32_t c : codes) EXPECT_EQ(kovralog_callbackevent(task, c), KVR_RES_OK);
  EXPECT_EQ(msg.text,
            "Simplex optimizer started.\n"
            "Iter     PFEAS        DFEAS        POBJ               DOBJ               Time    \n"
            "42       5.00e-01     NA           1.250000e+00       NA                 0.75    \n"
            "Simplex optimizer terminated. Time: 0.75. \n\n"
            "Reading terminated. Time: 2.50\n");
  EXPECT_EQ(host.codes, std::vector<int>(std::begin(codes), std::end(codes)));
  clear();
  set(KVR_IPAR_LOG_SENSITIVITY, 1);
  // The same topic at level 1 now prints its line.
  kovralog_callbackevent(task, KVR_CALLBACK_END_DUAL_SENSITIVITY);
  EXPECT_EQ(msg.text, "Dual sensitivity analysis is terminated. Time: 0.50.\n\n");
}

// ---------------------------------------------------------------- mixed integer

struct MioStep {
  // One scripted event: the code to raise, the items the optimizer would have stored by then, and
  // the answer expected from the handler. A depth of -1 is used where no node is being worked on.
  int32_t code;
  int32_t branches, relaxs, nodes, depth, intsols;
  double objint, bound;
  int32_t bounddefined;
  KVRrescode_enum result;
};

// A run whose events come from the mixed-integer optimizer. The handler
// takes its own clock readings, so the times it prints are masked as "T".
TEST_F(Kovralog, MixedIntegerRunPrintsProgressAndSummary) {
  setd(KVR_DPAR_MIO_TOL_REL_GAP, 1e-4);
  // With an absolute tolerance of 0 only the relative gap can end the run.
  setd(KVR_DPAR_MIO_TOL_ABS_GAP, 0.0);
  setd(KVR_DPAR_MIO_REL_GAP_CONST, 1e-10);
  set(KVR_IPAR_MIO_MAX_NUM_SOLUTIONS, -1);
  set(KVR_IPAR_MIO_MAX_NUM_RELAXS, -1);
  set(KVR_IPAR_MIO_MAX_NUM_BRANCHES, -1);
  set(KVR_IPAR_NUM_THREADS, 3);
  kovrainfo_putiinf(task, KVR_IINF_MIO_PRESOLVED_NUMVAR, 10);
  kovrainfo_putiinf(task, KVR_IINF_MIO_PRESOLVED_NUMCON, 4);
  kovrainfo_putliinf(task, KVR_LIINF_MIO_PRESOLVED_ANZ, 21);
  kovrainfo_putiinf(task, KVR_IINF_MIO_PRESOLVED_NUMBIN, 8);
  kovrainfo_putiinf(task, KVR_IINF_MIO_PRESOLVED_NUMCONT, 2);
  kovrainfo_putiinf(task, KVR_IINF_MIO_CLIQUE_TABLE_SIZE, 5);
  kovrainfo_putdinf(task, KVR_DINF_MIO_ROOT_PRESOLVE_TIME, 0.01);
  kovrainfo_putiinf(task, KVR_IINF_MIO_TOTAL_NUM_CUTS, 3);
  kovrainfo_putiinf(task, KVR_IINF_MIO_NUM_CLIQUE_CUTS, 3);
  kovrainfo_putiinf(task, KVR_IINF_MIO_CONSTRUCT_SOLUTION, -1);
  const auto ok = KVR_RES_OK;
  // The order matters because each step is judged against the ones before it. The second IM_MIO
  // brings only 4 more relaxations and no solution, so it prints nothing, while 14 more since the
  // cut step are enough for a line.
  const MioStep steps[] = {
      {KVR_CALLBACK_BEGIN_MIO, 0, 0, 0, -1, 0, 0, 0, 0, ok},
      {KVR_CALLBACK_BEGIN_PRESOLVE, 0, 0, 0, -1, 0, 0, 0, 0, ok},
      {KVR_CALLBACK_END_PRESOLVE, 0, 0, 0, -1, 0, 0, 0, 0, ok},
      {KVR_CALLBACK_IM_MIO, 0, 1, 1, 0, 0, 0, 7.5, 1, ok},             // first relaxation: printed
      {KVR_CALLBACK_IM_MIO, 3, 5, 2, 2, 0, 0, 7.5, 1, ok},             // nothing new: not printed
      {KVR_CALLBACK_IM_MIO, 4, 6, 2, 3, 1, 8.0, 7.5, 1, ok},           // a solution: printed
      {KVR_CALLBACK_IM_ROOT_CUTGEN, 4, 7, 2, -1, 1, 8.0, 7.6, 1, ok},  // always printed
      // 14 more relaxations: printed, and the gap closes below the tolerance.
      {KVR_CALLBACK_IM_MIO, 9, 21, 1, 4, 1, 8.0, 7.9996, 1, KVR_RES_TRM_INTERNAL_STOP},
      {KVR_CALLBACK_END_MIO, 9, 21, 0, -1, 1, 8.0, 7.9996, 1, ok},
  };
  // One state is kept for the whole run. From it the handler tells that a solution is new and how
  // far the run has moved since the last printed line.
  mio_logstate state{};
  // Set directly, as no kovralog_beginoptimize is called here. It makes the mixed-integer time
  // checked at the end about 2 seconds.
  task->log.optstart = now() - 2.0;
  for (const auto &s : steps) {
    // The items go in before the call because the handler gets only the code and reads everything
    // else from the task.
    kovrainfo_putiinf(task, KVR_IINF_MIO_NUM_BRANCH, s.branches);
    kovrainfo_putiinf(task, KVR_IINF_MIO_NUM_RELAX, s.relaxs);
    kovrainfo_putiinf(task, KVR_IINF_MIO_NUM_ACTIVE_NODES, s.nodes);
    kovrainfo_putiinf(task, KVR_IINF_MIO_NODE_DEPTH, s.depth);
    kovrainfo_putiinf(task, KVR_IINF_MIO_NUM_INT_SOLUTIONS, s.intsols);
    kovrainfo_putdinf(task, KVR_DINF_MIO_OBJ_INT, s.objint);
    kovrainfo_putdinf(task, KVR_DINF_MIO_OBJ_BOUND, s.bound);
    kovrainfo_putiinf(task, KVR_IINF_MIO_OBJ_BOUND_DEFINED, s.bounddefined);
    EXPECT_EQ(kovralog_mioprogress(task, &state, s.code), s.result) << s.code;
  }
  EXPECT_EQ(masktimes(msg.text), readfile("mio.log"));
  // Nine steps give nine codes, but not one each. The step with the new solution reports
  // KVR_CALLBACK_NEW_INT_MIO before its own code, and the step that closes the gap stops without
  // calling the host.
  EXPECT_EQ(host.codes,
            (std::vector<int>{KVR_CALLBACK_BEGIN_MIO, KVR_CALLBACK_BEGIN_PRESOLVE,
                              KVR_CALLBACK_END_PRESOLVE, KVR_CALLBACK_IM_MIO, KVR_CALLBACK_IM_MIO,
                              KVR_CALLBACK_NEW_INT_MIO, KVR_CALLBACK_IM_MIO,
                              KVR_CALLBACK_IM_ROOT_CUTGEN, KVR_CALLBACK_END_MIO}));
  // The gap is (8.0 - 7.9996) / 8.0 = 5e-5, under the tolerance of 1e-4. One step earlier it was
  // 0.4 / 8.0 = 0.05.
  EXPECT_NEAR(kovrainfo_getdinf(task, KVR_DINF_MIO_OBJ_REL_GAP), 0.0004 / 8.0, 1e-12);
  EXPECT_NEAR(kovrainfo_getdinf(task, KVR_DINF_MIO_TIME), 2.0, 1.0);
}

// Gap evaluation and stopping rules of the mixed-integer handler.
TEST_F(Kovralog, MixedIntegerStoppingRules) {
  setd(KVR_DPAR_MIO_TOL_REL_GAP, 1e-4);
  setd(KVR_DPAR_MIO_TOL_ABS_GAP, 1e-10);
  setd(KVR_DPAR_MIO_REL_GAP_CONST, 1e-10);
  // The cuts lie beyond their finite thresholds, so neither objective cut is active until a test
  // lowers one.
  setd(KVR_DPAR_LOWER_OBJ_CUT, -1e30);
  setd(KVR_DPAR_LOWER_OBJ_CUT_FINITE_TRH, -5e29);
  setd(KVR_DPAR_UPPER_OBJ_CUT, 1e30);
  setd(KVR_DPAR_UPPER_OBJ_CUT_FINITE_TRH, 5e29);
  set(KVR_IPAR_MIO_MAX_NUM_SOLUTIONS, -1);
  set(KVR_IPAR_MIO_MAX_NUM_RELAXS, -1);
  set(KVR_IPAR_MIO_MAX_NUM_BRANCHES, -1);
  // Puts the elapsed time near zero, so that only a limit of 0 can be exceeded.
  task->log.optstart = now();
  // Sets up one progress event with 4 relaxations and 2 branches and returns the handler's answer.
  // The parameters are not touched, so a limit set between runs stays until it is set back.
  auto run = [&](int32_t sense, int32_t intsols, double objint, double bound) {
    task->data.objsense = sense;
    kovrainfo_putiinf(task, KVR_IINF_MIO_NUM_RELAX, 4);
    kovrainfo_putiinf(task, KVR_IINF_MIO_NUM_BRANCH, 2);
    kovrainfo_putiinf(task, KVR_IINF_MIO_NUM_INT_SOLUTIONS, intsols);
    kovrainfo_putiinf(task, KVR_IINF_MIO_OBJ_BOUND_DEFINED, 1);
    kovrainfo_putdinf(task, KVR_DINF_MIO_OBJ_INT, objint);
    kovrainfo_putdinf(task, KVR_DINF_MIO_OBJ_BOUND, bound);
    mio_logstate state{};
    // Makes the incumbent look already known. Otherwise the handler would report a new solution
    // first and codes would hold an extra entry.
    state.previntsol = intsols;
    host.codes.clear();
    return kovralog_mioprogress(task, &state, KVR_CALLBACK_IM_MIO);
  };
  // Before the first integer solution both gaps read -1.
  EXPECT_EQ(run(0, 0, 0.0, 1.0), KVR_RES_OK);
  EXPECT_EQ(kovrainfo_getdinf(task, KVR_DINF_MIO_OBJ_REL_GAP), -1.0);
  EXPECT_EQ(kovrainfo_getdinf(task, KVR_DINF_MIO_OBJ_ABS_GAP), -1.0);
  // An open gap goes on and calls the host.
  EXPECT_EQ(run(0, 1, 10.0, 5.0), KVR_RES_OK);
  // (10 - 5) / 10 = 0.5, well above the tolerance of 1e-4.
  EXPECT_EQ(kovrainfo_getdinf(task, KVR_DINF_MIO_OBJ_REL_GAP), 0.5);
  EXPECT_EQ(host.codes, std::vector<int>{KVR_CALLBACK_IM_MIO});
  // A maximization whose incumbent reaches the bound: closed gap, no callback.
  EXPECT_EQ(run(1, 1, 5.0, 4.0), KVR_RES_TRM_INTERNAL_STOP);
  EXPECT_EQ(kovrainfo_getdinf(task, KVR_DINF_MIO_OBJ_REL_GAP), 0.0);
  EXPECT_EQ(kovrainfo_getiinf(task, KVR_IINF_MIO_RELGAP_SATISFIED), 1);
  EXPECT_EQ(kovrainfo_getdinf(task, KVR_DINF_MIO_OBJ_BOUND), 5.0);
  EXPECT_TRUE(host.codes.empty());
  // Objective range, then the solution count.
  setd(KVR_DPAR_UPPER_OBJ_CUT, 9.0);
  EXPECT_EQ(run(0, 1, 10.0, 5.0), KVR_RES_TRM_OBJECTIVE_RANGE);
  // Put back, or the objective range would hide the solution limit tested next.
  setd(KVR_DPAR_UPPER_OBJ_CUT, 1e30);
  set(KVR_IPAR_MIO_MAX_NUM_SOLUTIONS, 1);
  EXPECT_EQ(run(0, 1, 10.0, 5.0), KVR_RES_TRM_NUM_MAX_NUM_INT_SOLUTIONS);
  set(KVR_IPAR_MIO_MAX_NUM_SOLUTIONS, 0);
  // A solution limit of 0 does not stop the run, just like a negative one.
  EXPECT_EQ(run(0, 1, 10.0, 5.0), KVR_RES_OK);
  // Limits on relaxations and branches, tested after the callback.
  set(KVR_IPAR_MIO_MAX_NUM_RELAXS, 4);
  // Each run has 4 relaxations, so reaching the limit is enough to stop. The branch limit of 2
  // below works the same way.
  EXPECT_EQ(run(0, 1, 10.0, 5.0), KVR_RES_TRM_MIO_NUM_RELAXS);
  EXPECT_EQ(host.codes, std::vector<int>{KVR_CALLBACK_IM_MIO});
  set(KVR_IPAR_MIO_MAX_NUM_RELAXS, -1);
  set(KVR_IPAR_MIO_MAX_NUM_BRANCHES, 2);
  EXPECT_EQ(run(0, 1, 10.0, 5.0), KVR_RES_TRM_MIO_NUM_BRANCHES);
  set(KVR_IPAR_MIO_MAX_NUM_BRANCHES, -1);
  // The host's stop; then time limits, where the optimizer limit 0 means none.
  host.stopat = KVR_CALLBACK_IM_MIO;
  EXPECT_EQ(run(0, 1, 10.0, 5.0), KVR_RES_TRM_USER_CALLBACK);
  host.stopat = -1;
  setd(KVR_DPAR_OPTIMIZER_MAX_TIME, 0.0);
  // Here a limit of 0 means no limit, while in the handler for continuous optimizers the same
  // value stops at the first event. The mixed-integer limit below does stop at 0.
  EXPECT_EQ(run(0, 1, 10.0, 5.0), KVR_RES_OK);
  setd(KVR_DPAR_MIO_MAX_TIME, 0.0);
  EXPECT_EQ(run(0, 1, 10.0, 5.0), KVR_RES_TRM_MAX_TIME);
  EXPECT_NE(msg.text.find("Maximum amount of time 0.00 (=dpar_mio_max_time) is reached.\n"),
            std::string::npos);
}

// ---------------------------------------------------------------- optimizer summary

TEST_F(Kovralog, OptimizerSummaryFromHandSetItems) {
  kovrainfo_putdinf(task, KVR_DINF_OPTIMIZER_TIME, 1.5);
  kovrainfo_putiinf(task, KVR_IINF_INTPNT_ITER, 12);
  kovrainfo_putdinf(task, KVR_DINF_INTPNT_TIME, 0.75);
  // Exceeds 32 bits, so the summary must print this count in full width.
  kovrainfo_putliinf(task, KVR_LIINF_BI_PRIMAL_ITER, 5000000000LL);
  kovrainfo_putiinf(task, KVR_IINF_SIM_DUAL_ITER, 33);
  kovrainfo_putiinf(task, KVR_IINF_MIO_NUM_RELAX, 4);
  kovrainfo_putdinf(task, KVR_DINF_MIO_TIME, 0.25);
  EXPECT_EQ(KVR_optimizersummary(task), KVR_RES_OK);
  EXPECT_EQ(msg.text, readfile("summary.log"));

  clear();
  set(KVR_IPAR_LOG, 0);
  // With logging off the call still succeeds and just prints nothing.
  EXPECT_EQ(KVR_optimizersummary(task), KVR_RES_OK);
  EXPECT_EQ(msg.text, "");
  EXPECT_EQ(KVR_optimizersummary(nullptr), KVR_RES_ERR_NULL_TASK);
}

TEST_F(Kovralog, AssertOkEndsTheProcessOnAFailedResult) {
  // A result of 0 is passed back and the process goes on.
  EXPECT_EQ(kovralog_assertok(task, 0, "src/x", 1), 0);
  // GoogleTest runs this statement in a child process, so the exit with status 255 does not end
  // the test program.
  EXPECT_EXIT(kovralog_assertok(task, 3, "src/x", 1), testing::ExitedWithCode(255), "");
}

}  // namespace kovralog_test_cpp
