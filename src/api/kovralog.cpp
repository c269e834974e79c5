/*
 * Turns solver and task events into log lines, information items, user callbacks and stop
 * decisions. Solver callbacks first copy their statistics into the task, then pass the event on;
 * the lines for it are written from those stored items, the user callback is called, and finally
 * the limits are tested. Copying must come first, or the lines and the callback would see the
 * values of an earlier event. The state in task->log (start time, counters for headers and blocks,
 * termination code) ties the calls of one optimization together, so kovralog_beginoptimize has to
 * run before elapsed times mean anything. Mixed-integer progress takes a separate route with its
 * own gap and stopping rules.
 */
#include "api/kovralog.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "api/kovra.h"
#include "api/kovrainput.h"
#include "api/msgtxt.h"
#include "api/rescode.h"
#include "basic/bi.h"
#include "cpub/systime.h"
#include "optimize/optslv.h"
#include "prslv/prslv.h"

static const char *const kSrc = "src/api/kovralog";

namespace {

// ---------------------------------------------------------------- small helpers

int32_t ipar(const kvrtaskt *t, int32_t p) { return kovraparam_getintvalue(t, p); }
double dpar(const kvrtaskt *t, int32_t p) { return kovraparam_getdouvalue(t, p); }

// Items with public enums are kept apart from the private statistics below: the former go through
// the inf accessors, the latter through the stat ones. The log lines mix both, so a new line has
// to pick the accessor that matches its enum.
int32_t iinf(kvrtaskt *t, KVRiinfitem_enum i) { return kovrainfo_getiinf(t, i); }
int64_t liinf(kvrtaskt *t, KVRliinfitem_enum i) { return kovrainfo_getliinf(t, i); }
double dinf(kvrtaskt *t, KVRdinfitem_enum i) { return kovrainfo_getdinf(t, i); }
void putiinf(kvrtaskt *t, KVRiinfitem_enum i, int32_t v) { kovrainfo_putiinf(t, i, v); }
void putliinf(kvrtaskt *t, KVRliinfitem_enum i, int64_t v) { kovrainfo_putliinf(t, i, v); }
void putdinf(kvrtaskt *t, KVRdinfitem_enum i, double v) { kovrainfo_putdinf(t, i, v); }
int32_t istat(kvrtaskt *t, KVRiinfprivate_enum i) { return kovrainfo_getistat(t, i); }
int64_t lstat(kvrtaskt *t, KVRliinfprivate_enum i) { return kovrainfo_getlstat(t, i); }
double dstat(kvrtaskt *t, KVRdinfprivate_enum i) { return kovrainfo_getdstat(t, i); }
void putistat(kvrtaskt *t, KVRiinfprivate_enum i, int32_t v) { kovrainfo_putistat(t, i, v); }
void putlstat(kvrtaskt *t, KVRliinfprivate_enum i, int64_t v) { kovrainfo_putlstat(t, i, v); }
void putdstat(kvrtaskt *t, KVRdinfprivate_enum i, double v) { kovrainfo_putdstat(t, i, v); }

// A line on the message stream (and so the log stream), POSIX printf rules.
__attribute__((format(printf, 2, 3))) void echo(kvrtaskt *t, const char *format, ...) {
  // The arguments are forwarded as a va_list. The format attribute on the declaration lets the
  // compiler check literal formats against their arguments.
  va_list args;
  va_start(args, format);
  msgstreams_vechotask(t, KVR_STREAM_MSG, format, args);
  va_end(args);
}

double now(kvrtaskt *t) {
  double x = 0.0;
  sysenv_gettime(t->sys, &x);
  return x;
}

// Lets a caller that has already read the clock pass its reading on, so that several values stored
// for one event agree.
double sampleornow(kvrtaskt *t, const double *sample) { return sample ? *sample : now(t); }

// A 64-bit count as at most 63 characters: exact up to 10000 in size, else in
// exponent form.
struct counttext {
  char text[64];
  // 10000 prints as "10000" and 10001 as "1.00e+04". The bounded form keeps large counts within
  // the 16-character columns of the header block.
  explicit counttext(int64_t n) {
    if (n >= -10000 && n <= 10000)
      std::snprintf(text, sizeof text, "%" PRId64, n);
    else
      std::snprintf(text, sizeof text, "%.2e", static_cast<double>(n));
  }
};

// The solver's objective values are multiplied by this before they are stored for display: on a
// maximization task, -12 from the solver is shown as 12.
double sensefactor(const kvrtaskt *t) { return kovradat_getobjsense(t) == 0 ? 1.0 : -1.0; }

KVRprobtype_enum problemtype(const kvrtaskt *t) {
  return static_cast<KVRprobtype_enum>(kovradat_getprobtype(t));
}

// ---------------------------------------------------------------- public codes

constexpr int32_t kNoCode = KOVRALOG_NOPUBLICCODE;

// Public code of each internal event 0..88.
constexpr int32_t kPublicCode[KOVRALOG_EV_LAST + 1] = {
    KVR_CALLBACK_BEGIN_INTPNT,              // 0
    KVR_CALLBACK_INTPNT,                    // 1
    KVR_CALLBACK_IM_INTPNT,                 // 2
    KVR_CALLBACK_END_INTPNT,                // 3
    KVR_CALLBACK_BEGIN_CONIC,               // 4
    KVR_CALLBACK_CONIC,                     // 5
    KVR_CALLBACK_CONIC,                     // 6
    KVR_CALLBACK_END_CONIC,                 // 7
    KVR_CALLBACK_BEGIN_BI,                  // 8
    KVR_CALLBACK_IM_BI,                     // 9
    KVR_CALLBACK_BEGIN_PRIMAL_BI,           // 10
    KVR_CALLBACK_IM_PRIMAL_BI,              // 11
    KVR_CALLBACK_UPDATE_PRIMAL_BI,          // 12
    KVR_CALLBACK_END_PRIMAL_BI,             // 13
    KVR_CALLBACK_BEGIN_DUAL_BI,             // 14
    KVR_CALLBACK_IM_DUAL_BI,                // 15
    KVR_CALLBACK_UPDATE_DUAL_BI,            // 16
    KVR_CALLBACK_END_DUAL_BI,               // 17
    KVR_CALLBACK_BEGIN_SIMPLEX_BI,          // 18
    KVR_CALLBACK_BEGIN_PRIMAL_SIMPLEX_BI,   // 19
    KVR_CALLBACK_BEGIN_DUAL_SIMPLEX_BI,     // 20
    KVR_CALLBACK_IM_SIMPLEX_BI,             // 21
    KVR_CALLBACK_UPDATE_PRIMAL_SIMPLEX_BI,  // 22
    KVR_CALLBACK_UPDATE_DUAL_SIMPLEX_BI,    // 23
    KVR_CALLBACK_END_SIMPLEX_BI,            // 24
    KVR_CALLBACK_END_PRIMAL_SIMPLEX_BI,     // 25
    KVR_CALLBACK_END_DUAL_SIMPLEX_BI,       // 26
    KVR_CALLBACK_END_BI,                    // 27
    KVR_CALLBACK_BEGIN_PRESOLVE,            // 28
    KVR_CALLBACK_IM_PRESOLVE,               // 29
    KVR_CALLBACK_IM_PRESOLVE,               // 30
    KVR_CALLBACK_IM_PRESOLVE,               // 31
    KVR_CALLBACK_IM_PRESOLVE,               // 32
    KVR_CALLBACK_IM_PRESOLVE,               // 33
    KVR_CALLBACK_UPDATE_PRESOLVE,           // 34
    KVR_CALLBACK_IM_PRESOLVE,               // 35
    KVR_CALLBACK_END_PRESOLVE,              // 36
    KVR_CALLBACK_BEGIN_SIMPLEX,             // 37
    KVR_CALLBACK_END_SIMPLEX,               // 38
    KVR_CALLBACK_BEGIN_PRIMAL_SIMPLEX,      // 39
    KVR_CALLBACK_IM_PRIMAL_SIMPLEX,         // 40
    KVR_CALLBACK_IM_PRIMAL_SIMPLEX,         // 41
    KVR_CALLBACK_UPDATE_PRIMAL_SIMPLEX,     // 42
    KVR_CALLBACK_IM_PRIMAL_SIMPLEX,         // 43
    KVR_CALLBACK_END_PRIMAL_SIMPLEX,        // 44
    KVR_CALLBACK_BEGIN_DUAL_SIMPLEX,        // 45
    KVR_CALLBACK_IM_DUAL_SIMPLEX,           // 46
    KVR_CALLBACK_IM_DUAL_SIMPLEX,           // 47
    KVR_CALLBACK_UPDATE_DUAL_SIMPLEX,       // 48
    KVR_CALLBACK_IM_DUAL_SIMPLEX,           // 49
    KVR_CALLBACK_END_DUAL_SIMPLEX,          // 50
    kNoCode,                                // 51
    kNoCode,                                // 52
    KVR_CALLBACK_IM_BI,                     // 53
    KVR_CALLBACK_IM_BI,                     // 54
    KVR_CALLBACK_IM_BI,                     // 55
    KVR_CALLBACK_IM_BI,                     // 56
    KVR_CALLBACK_IM_BI,                     // 57
    KVR_CALLBACK_IM_BI,                     // 58
    KVR_CALLBACK_IM_BI,                     // 59
    KVR_CALLBACK_IM_BI,                     // 60
    KVR_CALLBACK_IM_BI,                     // 61
    KVR_CALLBACK_IM_BI,                     // 62
    KVR_CALLBACK_IM_BI,                     // 63
    KVR_CALLBACK_IM_BI,                     // 64
    KVR_CALLBACK_IM_ORDER,                  // 65
    KVR_CALLBACK_IM_ORDER,                  // 66
    KVR_CALLBACK_IM_ORDER,                  // 67
    KVR_CALLBACK_IM_ORDER,                  // 68
    KVR_CALLBACK_IM_ORDER,                  // 69
    KVR_CALLBACK_IM_ORDER,                  // 70
    KVR_CALLBACK_IM_ORDER,                  // 71
    KVR_CALLBACK_IM_ORDER,                  // 72
    KVR_CALLBACK_IM_ORDER,                  // 73
    KVR_CALLBACK_IM_ORDER,                  // 74
    KVR_CALLBACK_IM_ORDER,                  // 75
    KVR_CALLBACK_IM_ORDER,                  // 76
    KVR_CALLBACK_IM_LU,                     // 77
    KVR_CALLBACK_IM_LU,                     // 78
    KVR_CALLBACK_IM_LU,                     // 79
    KVR_CALLBACK_IM_LU,                     // 80
    KVR_CALLBACK_IM_SIMPLEX,                // 81
    KVR_CALLBACK_IM_SIMPLEX,                // 82
    KVR_CALLBACK_IM_SIMPLEX,                // 83
    KVR_CALLBACK_IM_SIMPLEX,                // 84
    KVR_CALLBACK_IM_ORDER,                  // 85
    KVR_CALLBACK_IM_ORDER,                  // 86
    KVR_CALLBACK_IM_BI,                     // 87
    KVR_CALLBACK_IM_BI,                     // 88
};

// END codes after which the optimizer handler skips the time limit. Not
// among them: the ends of root cut generation, of the root relaxation and of
// the conic reformulation.
bool isendcode(int32_t c) {
  // The range test depends on the numeric order of the public callback enum: the codes from
  // KVR_CALLBACK_END_BI to KVR_CALLBACK_END_READ have to stay contiguous end codes. Three further
  // ones lie outside that range and are listed singly.
  return (c >= KVR_CALLBACK_END_BI && c <= KVR_CALLBACK_END_READ) ||
         c == KVR_CALLBACK_END_SIMPLEX || c == KVR_CALLBACK_END_SIMPLEX_BI ||
         c == KVR_CALLBACK_END_WRITE;
}

// ---------------------------------------------------------------- interior point

void intpntheader(kvrtaskt *t) {
  // A negative width passed for '*' means left-justified with the absolute width, so -10 with
  // "Factor" pads it on the right to ten characters. The same trick aligns the two-column lines
  // below.
  echo(t, "%*s - %*s : %-*d\n", -10, "Optimizer", -22, "threads", -16,
       iinf(t, KVR_IINF_INTPNT_NUM_THREADS));
  echo(t, "%*s - %*s : ", -10, "Optimizer", -22, "solved problem");
  echo(t, "%*s", -16, iinf(t, KVR_IINF_INTPNT_SOLVE_DUAL) ? "the dual" : "the primal");
  echo(t, "\n");
  msgtxt_optimizercons(t, 0, -16, istat(t, KVR_IINF_PRIVATE_INTPNT_NUMCON));
  msgtxt_optimizercones(t, 0, -16, istat(t, KVR_IINF_PRIVATE_INTPNT_NUMCONE));
  msgtxt_optimizerscalarvars(t, 0, 16, istat(t, KVR_IINF_PRIVATE_INTPNT_NUMVAR), 0, 16,
                             istat(t, KVR_IINF_PRIVATE_INTPNT_NUMCONEVAR));
  msgtxt_optimizersdvars(t, 0, 16, istat(t, KVR_IINF_PRIVATE_INTPNT_NUMBARVAR), 0, 16,
                         lstat(t, KVR_LIINF_PRIVATE_INTPNT_LENBARVAR));
  const char *const twotimes = "%*s - %*s : %-*.2f  %*s : %-*.2f\n";
  echo(t, twotimes, -10, "Factor", -22, "setup time", -16,
       dstat(t, KVR_DINF_PRIVATE_INTPNT_FACTOR_SETUP_TIME), -22, "dense det. time", -16,
       dstat(t, KVR_DINF_PRIVATE_INTPNT_FACTOR_SETUP_DETECT_DENSE_TIME));
  echo(t, twotimes, -10, "Factor", -22, "ML order time", -16,
       dstat(t, KVR_DINF_PRIVATE_INTPNT_FACTOR_SETUP_ML_ORDER_TIME), -22, "GP order time", -16,
       dstat(t, KVR_DINF_PRIVATE_INTPNT_FACTOR_SETUP_GP_ORDER_TIME));
  // These objects own the text printed by the next call, so they have to be named locals that live
  // until echo returns.
  const counttext before(lstat(t, KVR_LIINF_PRIVATE_INTPNT_FACTOR_NUM_NZ_BEFORE));
  const counttext after(liinf(t, KVR_LIINF_INTPNT_FACTOR_NUM_NZ));
  echo(t, "%*s - %*s : %-*s  %*s : %-*s\n", -10, "Factor", -22, "nonzeros before factor", -16,
       before.text, -22, "after factor", -16, after.text);
  echo(t, "%*s - %*s : %-*d  %*s : %-*.2e\n", -10, "Factor", -22, "dense dim.", -16,
       iinf(t, KVR_IINF_INTPNT_FACTOR_DIM_DENSE), -22, "flops", -16,
       dinf(t, KVR_DINF_INTPNT_FACTOR_NUM_FLOPS));
  // The savings line appears only when the GP ordering was in fact employed; otherwise the header
  // goes straight on to the column titles.
  if (istat(t, KVR_IINF_PRIVATE_INTPNT_GP_ORDER_EMPLOYED)) {
    const counttext saved(lstat(t, KVR_LIINF_PRIVATE_INTPNT_FACTOR_GP_ORDER_SAVED_NZS));
    echo(t, "%*s - %*s : %-*s  %*s : %-*.2e\n", -10, "Factor", -22, "GP saved nzs", -16, saved.text,
         -22, "GP saved flops", -16, dstat(t, KVR_DINF_PRIVATE_INTPNT_GP_ORDER_SAVED_FLOPS));
  }
  // The widths 3, 8, 8, 8, 10, 17, 17, 8 and 6 are repeated in intpntlog for the values. Change
  // both places together or the columns drift apart.
  const msgtxt_title titles[9] = {{0, 3, "ITE"},   {0, 8, "PFEAS"},     {0, 8, "DFEAS"},
                                  {0, 8, "GFEAS"}, {0, 10, "PRSTATUS"}, {0, 17, "POBJ"},
                                  {0, 17, "DOBJ"}, {0, 8, "MU"},        {0, 6, "TIME"}};
  msgtxt_intpntheader(t, titles);
}

// Writes one iteration line, preceded where needed by the problem block and the header. It reads
// stored items only, so kovralog_putintpntinfo must have run for this iteration.
void intpntlog(kvrtaskt *t) {
  if (!kovralog_fulllevel(t, KVR_IPAR_LOG_INTPNT)) return;
  kovralog_problemblock(t);
  // The flag makes the header appear once per continuous solve; kovralog_begincontinuous clears it
  // for the next one.
  if (t->log.ipheader == 0) {
    t->log.ipheader = 1;
    intpntheader(t);
  }
  const msgtxt_value measures[7] = {{0, 8, 1, dinf(t, KVR_DINF_INTPNT_PRIMAL_FEAS)},
                                    {0, 8, 1, dinf(t, KVR_DINF_INTPNT_DUAL_FEAS)},
                                    {0, 8, 1, dstat(t, KVR_DINF_PRIVATE_INTPNT_GFEAS)},
                                    {0, 10, 2, dinf(t, KVR_DINF_INTPNT_OPT_STATUS)},
                                    {0, 17, 9, dinf(t, KVR_DINF_INTPNT_PRIMAL_OBJ)},
                                    {0, 17, 9, dinf(t, KVR_DINF_INTPNT_DUAL_OBJ)},
                                    {0, 8, 1, dstat(t, KVR_DINF_PRIVATE_INTPNT_MU)}};
  msgtxt_intpntline(t, 0, 3, iinf(t, KVR_IINF_INTPNT_ITER), measures,
                    {0, 6, 2, dinf(t, KVR_DINF_INTPNT_TIME)});
}

// ---------------------------------------------------------------- basis identification

// Column header and iteration line of the primal (dual) phase: with the
// phase's measures when it has them, else iterations and time only.
void biheader(kvrtaskt *t, bool primal) {
  // The header and biline look at the same flag to choose between the long and the short layout,
  // so titles and values match as long as the flag does not change within a phase.
  const bool info =
      istat(t, primal ? KVR_IINF_PRIVATE_BI_PRIMAL_INFO : KVR_IINF_PRIVATE_BI_DUAL_INFO) != 0;
  if (info)
    echo(t, "%-8s  %-10s  %-20s  %-s\n", "ITER", primal ? "PFEAS" : "DFEAS",
         primal ? "POBJ" : "DOBJ", "TIME");
  else
    echo(t, "%-8s  %-s\n", "ITER", "TIME");
}

// Shows the counters of the chosen phase. Feasibility and objective are read only when the flag
// says they were supplied; otherwise they could be left over from earlier.
void biline(kvrtaskt *t, bool primal) {
  const int64_t iter = liinf(t, primal ? KVR_LIINF_BI_PRIMAL_ITER : KVR_LIINF_BI_DUAL_ITER);
  const double time = dinf(t, primal ? KVR_DINF_BI_PRIMAL_TIME : KVR_DINF_BI_DUAL_TIME);
  if (istat(t, primal ? KVR_IINF_PRIVATE_BI_PRIMAL_INFO : KVR_IINF_PRIVATE_BI_DUAL_INFO)) {
    const double feas =
        dstat(t, primal ? KVR_DINF_PRIVATE_BI_PRIMAL_FEAS : KVR_DINF_PRIVATE_BI_DUAL_FEAS);
    const double obj =
        dstat(t, primal ? KVR_DINF_PRIVATE_BI_PRIMAL_OBJ : KVR_DINF_PRIVATE_BI_DUAL_OBJ);
    echo(t, "%-8" PRId64 "  %-10.2e  %-20.10e  %-.2f\n", iter, feas, obj, time);
  } else if (primal) {
    msgtxt_biprimalline(t, 0, 8, iter, 0, 8, 2, time);
  } else {
    msgtxt_bidualline(t, 0, 8, iter, 0, 8, 2, time);
  }
}

void reoptheader(kvrtaskt *t) {
  const msgtxt_title titles[6] = {{0, 8, "ITER"},   {0, 10, "DEGITER(%)"}, {0, 10, "PFEAS"},
                                  {0, 10, "DFEAS"}, {0, 20, "POBJ"},       {0, 20, "DOBJ"}};
  msgtxt_reoptheader(t, titles, 0, "TIME");
}

// Builds one line from several message calls, in the column order of reoptheader. The argument
// primal selects the counters and the time, while primal and dual measures are both shown either
// way, each with "NA" when not supplied.
void reoptline(kvrtaskt *t, bool primal) {
  const int64_t k =
      liinf(t, primal ? KVR_LIINF_BI_CLEAN_PRIMAL_ITER : KVR_LIINF_BI_CLEAN_DUAL_ITER);
  const int64_t d =
      liinf(t, primal ? KVR_LIINF_BI_CLEAN_PRIMAL_DEG_ITER : KVR_LIINF_BI_CLEAN_DUAL_DEG_ITER);
  const double time = dinf(t, primal ? KVR_DINF_BI_CLEAN_PRIMAL_TIME : KVR_DINF_BI_CLEAN_DUAL_TIME);
  // The share is taken over k + 1, so zero iterations do not divide by zero. With 25 degenerate
  // steps out of 99 iterations it is 100 * 25 / 100 = 25.00.
  msgtxt_reoptiter(t, 0, 8, k, 0, 10, 2,
                   100.0 * static_cast<double>(d) / (static_cast<double>(k) + 1.0));
  const bool pinfo = istat(t, KVR_IINF_PRIVATE_BI_PRIMAL_INFO) != 0;
  const bool dinfo = istat(t, KVR_IINF_PRIVATE_BI_DUAL_INFO) != 0;
  if (pinfo)
    msgtxt_reoptfeas(t, 0, 10, 2, dstat(t, KVR_DINF_PRIVATE_BI_PRIMAL_FEAS));
  else
    msgtxt_reoptfeasna(t, 0, 10, "NA");
  if (dinfo)
    msgtxt_reoptfeas(t, 0, 10, 2, dstat(t, KVR_DINF_PRIVATE_BI_DUAL_FEAS));
  else
    msgtxt_reoptfeasna(t, 0, 10, "NA");
  if (pinfo)
    msgtxt_reoptobj(t, 0, 20, 12, dstat(t, KVR_DINF_PRIVATE_BI_PRIMAL_OBJ));
  else
    msgtxt_reoptobjna(t, 0, 20, "NA");
  if (dinfo)
    msgtxt_reoptobj(t, 0, 20, 12, dstat(t, KVR_DINF_PRIVATE_BI_DUAL_OBJ));
  else
    msgtxt_reoptobjna(t, 0, 20, "NA");
  msgtxt_reopttime(t, 0, 8, 2, time);
}

// Phase starts and ends are written at the full level and iteration lines at the half level, which
// asks for a higher topic setting. Events without a case, such as the intermediate ones, write
// nothing.
void bilog(kvrtaskt *t, int32_t e) {
  const int32_t topic = KVR_IPAR_LOG_BI;
  switch (e) {
    case KOVRALOG_EV_BEGIN_BI:
      if (kovralog_fulllevel(t, topic)) echo(t, "Basis identification started.\n");
      break;
    case KOVRALOG_EV_BEGIN_PRIMAL_BI:
    case KOVRALOG_EV_BEGIN_DUAL_BI: {
      const bool primal = e == KOVRALOG_EV_BEGIN_PRIMAL_BI;
      if (kovralog_fulllevel(t, topic))
        echo(t, primal ? "Primal basis identification phase started.\n"
                       : "Dual basis identification phase started.\n");
      if (kovralog_halflevel(t, topic)) biheader(t, primal);
      break;
    }
    case KOVRALOG_EV_UPDATE_PRIMAL_BI:
    case KOVRALOG_EV_UPDATE_DUAL_BI:
      if (kovralog_halflevel(t, topic)) biline(t, e == KOVRALOG_EV_UPDATE_PRIMAL_BI);
      break;
    case KOVRALOG_EV_END_PRIMAL_BI:
      // The end event first writes a last iteration line, so the final counters are in the log
      // even if no update came after they changed.
      if (kovralog_halflevel(t, topic)) biline(t, true);
      if (kovralog_fulllevel(t, topic))
        echo(t, "Primal basis identification phase terminated. Time: %-.2f\n",
             dinf(t, KVR_DINF_BI_PRIMAL_TIME));
      break;
    case KOVRALOG_EV_END_DUAL_BI:
      if (kovralog_halflevel(t, topic)) biline(t, false);
      if (kovralog_fulllevel(t, topic))
        echo(t, "Dual basis identification phase terminated. Time: %-.2f\n",
             dinf(t, KVR_DINF_BI_DUAL_TIME));
      break;
    case KOVRALOG_EV_END_BI:
      if (kovralog_fulllevel(t, topic))
        echo(t, "Basis identification terminated. Time: %-.2f\n", dinf(t, KVR_DINF_BI_TIME));
      break;
    case KOVRALOG_EV_BEGIN_CRASH:
      if (kovralog_halflevel(t, topic)) echo(t, "Basis crash started.\n");
      break;
    case KOVRALOG_EV_END_CRASH:
      if (kovralog_halflevel(t, topic))
        echo(t, "Basis crash terminated. Time: %-.2f\n", dstat(t, KVR_DINF_PRIVATE_BI_CRASH_TIME));
      break;
    // Simplex reoptimization: the messages' own level test only.
    case KOVRALOG_EV_BEGIN_REOPT:
      msgtxt_reoptstarted(t);
      break;
    case KOVRALOG_EV_BEGIN_PRIMAL_REOPT:
      msgtxt_primalreoptstarted(t);
      reoptheader(t);
      break;
    case KOVRALOG_EV_BEGIN_DUAL_REOPT:
      msgtxt_dualreoptstarted(t);
      reoptheader(t);
      break;
    case KOVRALOG_EV_UPDATE_PRIMAL_REOPT:
      reoptline(t, true);
      break;
    case KOVRALOG_EV_UPDATE_DUAL_REOPT:
      reoptline(t, false);
      break;
    case KOVRALOG_EV_END_REOPT:
      msgtxt_reoptterminated(t, 0, 8, 2, dinf(t, KVR_DINF_BI_CLEAN_TIME));
      break;
    case KOVRALOG_EV_END_PRIMAL_REOPT:
      reoptline(t, true);
      msgtxt_primalreoptterminated(t, 0, 8, 2, dinf(t, KVR_DINF_BI_CLEAN_PRIMAL_TIME));
      break;
    case KOVRALOG_EV_END_DUAL_REOPT:
      reoptline(t, false);
      msgtxt_dualreoptterminated(t, 0, 8, 2, dinf(t, KVR_DINF_BI_CLEAN_DUAL_TIME));
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- presolve

void presolvesummary(kvrtaskt *t) {
  // Reads the statistics stored by kovralog_putpresolveinfo; kovralog_lpflowcb stores them before
  // it passes on the end event that leads here.
  const char *const triesandtime = "%*s - %*s : %-*d  %*s : %-*.2f\n";
  echo(t, triesandtime, -10, "Eliminator", -22, "tries", -16,
       istat(t, KVR_IINF_PRIVATE_PRESOLVE_ELI_NUM_TRIES), -22, "time", -16,
       dinf(t, KVR_DINF_PRESOLVE_ELI_TIME));
  echo(t, triesandtime, -10, "Lin. dep.", -22, "tries", -16,
       istat(t, KVR_IINF_PRIVATE_PRESOLVE_LINDEP_NUM_TRIES), -22, "time", -16,
       dinf(t, KVR_DINF_PRESOLVE_LINDEP_TIME));
  echo(t, "%*s - %*s : %-*d\n", -10, "Lin. dep.", -22, "number", -16,
       istat(t, KVR_IINF_PRIVATE_PRESOLVE_LINDEP_NUM));
  // Warnings are raised from the stored flags while the summary is written, so they depend on the
  // presolve log level like the rest of it.
  if (istat(t, KVR_IINF_PRIVATE_PRESOLVE_LINDEP_SKIPPED))
    rescode_report_wrn_incomplete_linear_dependency_check(kSrc, __LINE__, t);
  if (istat(t, KVR_IINF_PRIVATE_PRESOLVE_OUTOFSPACE))
    rescode_report_wrn_presolve_outofspace(kSrc, __LINE__, t);
  const int32_t numpert = iinf(t, KVR_IINF_PRESOLVE_NUM_PRIMAL_PERTURBATIONS);
  // The perturbation warning carries both the count and the accumulated size, and is left out when
  // no primal bound was perturbed.
  if (numpert > 0)
    rescode_report_wrn_presolve_primal_pertubations(
        kSrc, __LINE__, t, numpert, dinf(t, KVR_DINF_PRESOLVE_TOTAL_PRIMAL_PERTURBATION));
}

void presolvelog(kvrtaskt *t, int32_t e) {
  // The elapsed time is refreshed ahead of the level test. kovralog_optimizerprogress compares
  // that stored time with the limit afterwards, so the refresh must happen even when presolve
  // logging is off.
  switch (e) {
    case KOVRALOG_EV_BEGIN_PRESOLVE:
    case KOVRALOG_EV_BEGIN_ELIMINATOR:
    case KOVRALOG_EV_END_ELIMINATOR:
    case KOVRALOG_EV_BEGIN_LINDEP:
    case KOVRALOG_EV_END_LINDEP:
      kovralog_setoptimizertime(t, nullptr);
      break;
    default:
      break;
  }
  if (!kovralog_fulllevel(t, KVR_IPAR_LOG_PRESOLVE)) return;
  switch (e) {
    case KOVRALOG_EV_BEGIN_PRESOLVE:
      msgtxt_presolvestarted(t);
      break;
    case KOVRALOG_EV_BEGIN_ELIMINATOR:
      echo(t, "Eliminator started.\n");
      break;
    case KOVRALOG_EV_END_ELIMINATOR:
      echo(t, "%-s : %-d\n", "Freed constraints in eliminator",
           istat(t, KVR_IINF_PRIVATE_PRESOLVE_ELI_NUM_FREED_CON));
      echo(t, "Eliminator terminated.\n");
      break;
    case KOVRALOG_EV_BEGIN_LINDEP:
      echo(t, "Linear dependency checker started.\n");
      break;
    case KOVRALOG_EV_END_LINDEP:
      echo(t, "Linear dependency checker terminated.\n");
      break;
    case KOVRALOG_EV_END_PRESOLVE:
      presolvesummary(t);
      msgtxt_presolveterminated(t, 0, 8, 2, dinf(t, KVR_DINF_PRESOLVE_TIME));
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- ordering

void orderlog(kvrtaskt *t, int32_t e) {
  // Also before the level test, for the same reason as in presolvelog: the time limit is judged
  // against the stored value.
  if (e == KOVRALOG_EV_END_GP_ORDER) kovralog_setoptimizertime(t, nullptr);
  const char *line = nullptr;
  switch (e) {
    case KOVRALOG_EV_BEGIN_ORDER:
      line = "Matrix reordering started.\n";
      break;
    case KOVRALOG_EV_END_ORDER:
      line = "Matrix reordering terminated.\n";
      break;
    case KOVRALOG_EV_BEGIN_LOCAL_ORDER:
      line = "Local matrix reordering started.\n";
      break;
    case KOVRALOG_EV_END_LOCAL_ORDER:
      line = "Local matrix reordering terminated.\n";
      break;
    case KOVRALOG_EV_BEGIN_GP_ORDER:
      line = "GP based matrix reordering started.\n";
      break;
    case KOVRALOG_EV_END_GP_ORDER:
      line = "GP based matrix reordering terminated.\n";
      break;
    default:
      // Other ordering events leave here, so line is never null at the echo below.
      return;
  }
  if (kovralog_fulllevel(t, KVR_IPAR_LOG_ORDER)) echo(t, "%s", line);
}

// ---------------------------------------------------------------- classic simplex

void hotstartlines(kvrtaskt *t, bool primal) {
  // The primal and the dual optimizer keep separate hot-start items; primal picks the set. Rank
  // and factorization lines make sense only with a hot start and are skipped without one.
  const int32_t hot = iinf(t, primal ? KVR_IINF_SIM_PRIMAL_HOTSTART : KVR_IINF_SIM_DUAL_HOTSTART);
  echo(t, "%*s - %*s : %*s\n", -10, "Optimizer", -22, "hotstart", -16, hot ? "yes" : "no");
  if (!hot) return;
  echo(t, "%*s - %*s : %*d  %*s : %*d\n", -10, "Optimizer", -22, "Num. basic", -16,
       istat(t, primal ? KVR_IINF_PRIVATE_SIMPLEX_PRIMAL_HOTSTART_NUM_BASICS
                       : KVR_IINF_PRIVATE_SIMPLEX_DUAL_HOTSTART_NUM_BASICS),
       -22, "Basis rank", -16,
       istat(t, primal ? KVR_IINF_PRIVATE_SIMPLEX_PRIMAL_HOTSTART_BASIS_RANK
                       : KVR_IINF_PRIVATE_SIMPLEX_DUAL_HOTSTART_BASIS_RANK));
  const int32_t lu =
      iinf(t, primal ? KVR_IINF_SIM_PRIMAL_HOTSTART_LU : KVR_IINF_SIM_DUAL_HOTSTART_LU);
  echo(t, "%*s - %*s : %*s\n", -10, "Optimizer", -22, "Valid bas. fac.", -16, lu ? "yes" : "no");
}

void simplexsetupdone(kvrtaskt *t, bool primal) {
  const int32_t topic = KVR_IPAR_LOG_SIM;
  // The end-of-setup line needs the half level, while the problem description and the column
  // titles need the full level. Since half implies a topic of at least 2, a log that shows the
  // first also shows the second.
  if (kovralog_halflevel(t, topic))
    echo(t, primal ? "Primal simplex optimizer setup terminated.\n"
                   : "Dual simplex optimizer setup terminated.\n");
  if (!kovralog_fulllevel(t, topic)) return;
  kovralog_simplexsolvedblock(t);
  hotstartlines(t, primal);
  // These widths must agree with the two formats in simplexline, which print the rows under them.
  echo(t, "%-8s  %-10s  %-10s  %-10s  %-20s  %-20s  %-8s  %-8s\n", "ITER", "DEGITER(%)", "PFEAS",
       "DFEAS", "POBJ", "DOBJ", "TIME", "TOTTIME");
}

void simplexlog(kvrtaskt *t, int32_t e, const double *sample) {
  const int32_t topic = KVR_IPAR_LOG_SIM;
  // Cases that break out of the switch must have set this; the others return on their own,
  // including the default. Reaching the last line with a null pointer would print a null string.
  const char *half = nullptr;  // a line at the half level
  switch (e) {
    case KOVRALOG_EV_BEGIN_SIMPLEX:
      if (kovralog_fulllevel(t, topic)) echo(t, "Simplex optimizer started.\n");
      return;
    case KOVRALOG_EV_END_SIMPLEX:
      if (kovralog_fulllevel(t, topic))
        echo(t, "Simplex optimizer terminated. Time: %-.2f. %s\n\n", dinf(t, KVR_DINF_SIM_TIME),
             "");
      return;
    case KOVRALOG_EV_BEGIN_PRIMAL_SIMPLEX:
      half = "Primal simplex optimizer started.\n";
      break;
    case KOVRALOG_EV_BEGIN_PRIMAL_SETUP:
      half = "Primal simplex optimizer setup started.\n";
      break;
    case KOVRALOG_EV_END_PRIMAL_SETUP:
      simplexsetupdone(t, true);
      return;
    case KOVRALOG_EV_UPDATE_PRIMAL_SIMPLEX:
      kovralog_primalsimplexline(t, sample);
      return;
    case KOVRALOG_EV_END_PRIMAL_SIMPLEX:
      // The closing row is written before the termination message, and at the full level, whereas
      // the message itself is tested at the half level after the switch.
      kovralog_primalsimplexline(t, sample);
      half = "Primal simplex optimizer terminated.\n";
      break;
    case KOVRALOG_EV_BEGIN_DUAL_SIMPLEX:
      half = "Dual simplex optimizer started.\n";
      break;
    case KOVRALOG_EV_BEGIN_DUAL_SETUP:
      half = "Dual simplex optimizer setup started.\n";
      break;
    case KOVRALOG_EV_END_DUAL_SETUP:
      simplexsetupdone(t, false);
      return;
    case KOVRALOG_EV_UPDATE_DUAL_SIMPLEX:
      kovralog_dualsimplexline(t, sample);
      return;
    case KOVRALOG_EV_END_DUAL_SIMPLEX:
      kovralog_dualsimplexline(t, sample);
      half = "Dual simplex optimizer terminated.\n";
      break;
    default:
      return;
  }
  if (kovralog_halflevel(t, topic)) echo(t, "%s", half);
}

// One classic simplex line: format A shows the primal measures, B the dual ones.
void simplexline(kvrtaskt *t, const double *sample, bool primal) {
  // Refreshed before the level test, so that the time limit and the callback work with a current
  // time even when simplex logging is off.
  kovralog_setoptimizertime(t, sample);
  if (!kovralog_fulllevel(t, KVR_IPAR_LOG_SIM)) return;
  const int32_t iter = iinf(t, primal ? KVR_IINF_SIM_PRIMAL_ITER : KVR_IINF_SIM_DUAL_ITER);
  const int32_t deg = iinf(t, primal ? KVR_IINF_SIM_PRIMAL_DEG_ITER : KVR_IINF_SIM_DUAL_DEG_ITER);
  // Degenerate iterations in percent, with one added to the count to keep the first line, at zero
  // iterations, defined: 3 out of 11 gives 100 * 3 / 12 = 25.00.
  const double share = 100.0 * static_cast<double>(deg) / (static_cast<double>(iter) + 1.0);
  const double time = dinf(t, primal ? KVR_DINF_SIM_PRIMAL_TIME : KVR_DINF_SIM_DUAL_TIME);
  const double total = dinf(t, KVR_DINF_OPTIMIZER_TIME);
  const bool solvedual = iinf(t, KVR_IINF_SIM_SOLVE_DUAL) != 0;
  // Which measures are meaningful depends on the algorithm and on the problem it was applied to.
  // The primal algorithm on the primal problem, or the dual algorithm on the dual problem, shows
  // primal measures; the two mixed cases show dual ones. The other pair of columns is filled with
  // "NA".
  if (primal != solvedual)
    echo(t, "%-8d  %-10.2f  %-10.2e  %-10.2s  %-20.10e  %-20s  %-8.2f  %-8.2f\n", iter, share,
         dstat(t, KVR_DINF_PRIVATE_SIMPLEX_PRIMAL_FEAS), "NA",
         dstat(t, KVR_DINF_PRIVATE_SIMPLEX_PRIMAL_OBJ), "NA", time, total);
  else
    echo(t, "%-8d  %-10.2f  %-10s  %-10.2e  %-20s  %-20.10e  %-8.2f  %-8.2f\n", iter, share, "NA",
         dstat(t, KVR_DINF_PRIVATE_SIMPLEX_DUAL_FEAS), "NA",
         dstat(t, KVR_DINF_PRIVATE_SIMPLEX_DUAL_OBJ), time, total);
}

// The lines of an internal event.
void eventlog(kvrtaskt *t, int32_t e, const double *sample) {
  // Routes by number range, so the numbering of the internal events matters: a new event placed
  // between two bounds is handed to that group's function. Interior-point and conic iterations
  // share one line format. Events in no range are silent.
  if (e == KOVRALOG_EV_INTPNT || e == KOVRALOG_EV_CONIC)
    intpntlog(t);
  else if ((e >= KOVRALOG_EV_BEGIN_BI && e <= KOVRALOG_EV_END_BI) || e == KOVRALOG_EV_BEGIN_CRASH ||
           e == KOVRALOG_EV_END_CRASH)
    bilog(t, e);
  else if (e >= KOVRALOG_EV_BEGIN_PRESOLVE && e <= KOVRALOG_EV_END_PRESOLVE)
    presolvelog(t, e);
  else if (e >= KOVRALOG_EV_BEGIN_SIMPLEX && e <= KOVRALOG_EV_END_DUAL_SIMPLEX)
    simplexlog(t, e, sample);
  else if (e >= KOVRALOG_EV_BEGIN_ORDER && e <= KOVRALOG_EV_END_GP_ORDER)
    orderlog(t, e);
}

// ---------------------------------------------------------------- callback events

void callbackeventlog(kvrtaskt *t, int32_t c) {
  // Sensitivity and infeasibility lines need only nonzero parameters; they are not reduced by the
  // cut that applies from the second optimization on.
  const bool sensitivity = ipar(t, KVR_IPAR_LOG) != 0 && ipar(t, KVR_IPAR_LOG_SENSITIVITY) != 0;
  const bool infeasana = ipar(t, KVR_IPAR_LOG) != 0 && ipar(t, KVR_IPAR_LOG_INFEAS_ANA) != 0;
  switch (c) {
    case KVR_CALLBACK_BEGIN_OPTIMIZER:
      kovralog_problemblock(t);
      msgtxt_optimizerstarted(t);
      break;
    case KVR_CALLBACK_END_OPTIMIZER: {
      // Both stamps must be set already: the start by kovralog_beginoptimize and the end by
      // kovralog_endoptimize, which stores it just before raising this event. The item is updated
      // here, ahead of the user callback, so the callback can see the final time.
      const double time = t->log.optend - t->log.optstart;
      putdinf(t, KVR_DINF_OPTIMIZER_TIME, time);
      msgtxt_optimizerterminated(t, 0, 8, 2, time);
      break;
    }
    case KVR_CALLBACK_BEGIN_PRIMAL_REPAIR:
      kovralog_problemblock(t);
      msgtxt_primalrepairstarted(t);
      break;
    case KVR_CALLBACK_END_PRIMAL_REPAIR:
      msgtxt_primalrepairterminated(t);
      break;
    case KVR_CALLBACK_BEGIN_READ:
      msgtxt_readstarted(t);
      break;
    case KVR_CALLBACK_END_READ:
      msgtxt_readterminated(t, 0, 2, dinf(t, KVR_DINF_READ_DATA_TIME));
      break;
    case KVR_CALLBACK_BEGIN_QCQO_REFORMULATE:
      msgtxt_qcqoreformstarted(t);
      break;
    case KVR_CALLBACK_END_QCQO_REFORMULATE:
      msgtxt_qcqoreformterminated(t, 0, 8, 2, dinf(t, KVR_DINF_QCQO_REFORMULATE_TIME));
      break;
    case KVR_CALLBACK_BEGIN_TO_CONIC:
      msgtxt_toconicstarted(t);
      break;
    case KVR_CALLBACK_END_TO_CONIC:
      msgtxt_toconicterminated(t, 0, 8, 2, dinf(t, KVR_DINF_TO_CONIC_TIME));
      break;
    case KVR_CALLBACK_BEGIN_DUAL_SENSITIVITY:
      if (sensitivity) echo(t, "Dual sensitivity analysis is started.\n");
      break;
    case KVR_CALLBACK_END_DUAL_SENSITIVITY:
      if (sensitivity)
        echo(t, "Dual sensitivity analysis is terminated. Time: %-.2f.\n\n",
             dstat(t, KVR_DINF_PRIVATE_SENSITIVITY_DUAL_TIME));
      break;
    case KVR_CALLBACK_BEGIN_PRIMAL_SENSITIVITY:
      if (sensitivity) echo(t, "Primal sensitivity analysis is started.\n");
      break;
    case KVR_CALLBACK_END_PRIMAL_SENSITIVITY:
      if (sensitivity)
        echo(t, "Primal sensitivity analysis is terminated. Time: %-.2f.\n\n",
             dstat(t, KVR_DINF_PRIVATE_SENSITIVITY_PRIMAL_TIME));
      break;
    case KVR_CALLBACK_BEGIN_INFEAS_ANA:
      if (infeasana) echo(t, "Infeasibility analyzer is started.\n");
      break;
    case KVR_CALLBACK_END_INFEAS_ANA:
      if (infeasana) echo(t, "Infeasibility analyzer ended.\n");
      break;
    case KVR_CALLBACK_BEGIN_SIMPLEX: {
      // This text also exists in simplexlog for the internal event. One event does not produce it
      // twice, because kovralog_optimizerprogress calls the user callback directly and does not
      // pass through this function.
      if (kovralog_fulllevel(t, KVR_IPAR_LOG_SIM)) echo(t, "Simplex optimizer started.\n");
      const msgtxt_title titles[6] = {{0, 8, "Iter"},  {0, 12, "PFEAS"}, {0, 12, "DFEAS"},
                                      {0, 18, "POBJ"}, {0, 18, "DOBJ"},  {0, 8, "Time"}};
      msgtxt_simheader(t, titles);
      break;
    }
    case KVR_CALLBACK_UPDATE_SIMPLEX: {
      msgtxt_simiter(t, 0, 8, liinf(t, KVR_LIINF_SIMPLEX_ITER));
      // Pairs each measure with the flag that marks it as not available, plus its width and
      // precision. The widths 12, 12, 18 and 18 repeat those of the titles written at the start.
      struct {
        KVRiinfprivate_enum na;
        KVRdinfprivate_enum value;
        int32_t w, p;
      } const values[4] = {
          {KVR_IINF_PRIVATE_SIMPLEX_PRIMAL_FEAS_NA, KVR_DINF_PRIVATE_SIMPLEX_PRIMAL_FEAS, 12, 2},
          {KVR_IINF_PRIVATE_SIMPLEX_DUAL_FEAS_NA, KVR_DINF_PRIVATE_SIMPLEX_DUAL_FEAS, 12, 2},
          {KVR_IINF_PRIVATE_SIMPLEX_PRIMAL_OBJ_NA, KVR_DINF_PRIVATE_SIMPLEX_PRIMAL_OBJ, 18, 6},
          {KVR_IINF_PRIVATE_SIMPLEX_DUAL_OBJ_NA, KVR_DINF_PRIVATE_SIMPLEX_DUAL_OBJ, 18, 6}};
      for (const auto &v : values) {
        if (istat(t, v.na))
          msgtxt_simvaluena(t, 0, v.w, "NA");
        else
          msgtxt_simvalue(t, 0, v.w, v.p, dstat(t, v.value));
      }
      msgtxt_simtime(t, 0, 8, 2, dinf(t, KVR_DINF_SIM_TIME));
      break;
    }
    case KVR_CALLBACK_END_SIMPLEX:
      if (kovralog_fulllevel(t, KVR_IPAR_LOG_SIM))
        echo(t, "Simplex optimizer terminated. Time: %-.2f. %s\n\n", dinf(t, KVR_DINF_SIM_TIME),
             "");
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- mixed integer

bool miogapshown(kvrtaskt *t, int32_t c) {
  // An intermediate event needs a defined bound as well as an integer solution. The other codes go
  // by the number of solutions and solved relaxations instead.
  const int32_t nint = iinf(t, KVR_IINF_MIO_NUM_INT_SOLUTIONS);
  if (c == KVR_CALLBACK_IM_MIO) return iinf(t, KVR_IINF_MIO_OBJ_BOUND_DEFINED) != 0 && nint > 0;
  return nint != 0 && iinf(t, KVR_IINF_MIO_NUM_RELAX) != 0;
}

// Prepares the four columns that may be missing as text first, so that one format can print the
// row with or without "NA".
void mioprogressline(kvrtaskt *t, int32_t c) {
  char depth[32], bestint[64], bestrelax[64], gap[64];
  const int32_t d = iinf(t, KVR_IINF_MIO_NODE_DEPTH);
  // A negative depth stands for no value and is shown as "NA"; zero is a real depth and is
  // printed.
  if (d < 0)
    std::snprintf(depth, sizeof depth, "NA");
  else
    std::snprintf(depth, sizeof depth, "%d", d);
  if (iinf(t, KVR_IINF_MIO_NUM_INT_SOLUTIONS) != 0)
    std::snprintf(bestint, sizeof bestint, "%-20.10e", dinf(t, KVR_DINF_MIO_OBJ_INT));
  else
    std::snprintf(bestint, sizeof bestint, "%-20s", "NA");
  if (iinf(t, KVR_IINF_MIO_OBJ_BOUND_DEFINED) != 0)
    std::snprintf(bestrelax, sizeof bestrelax, "%-20.10e", dinf(t, KVR_DINF_MIO_OBJ_BOUND));
  else
    std::snprintf(bestrelax, sizeof bestrelax, "%-20s", "NA");
  if (miogapshown(t, c)) {
    const double x = 100.0 * dinf(t, KVR_DINF_MIO_OBJ_REL_GAP);
    // Percentages from 0.01 to 1000 are printed in fixed form, others with an exponent, so the
    // value stays readable in 11 characters: 4 gives "4.00", 0.004 gives "4.00e-03" and 2500 gives
    // "2.50e+03". An exact zero takes the exponent form too. The leading space belongs to the
    // column, since the row format has none before it.
    std::snprintf(gap, sizeof gap, x >= 0.01 && x <= 1000.0 ? " %-11.2f" : " %-11.2e", x);
  } else {
    std::snprintf(gap, sizeof gap, " %-11s", "NA");
  }
  echo(t, "%-8d %-8d %-8d %-8s %-20s %-20s%s %-6.1f\n", iinf(t, KVR_IINF_MIO_NUM_BRANCH),
       iinf(t, KVR_IINF_MIO_NUM_RELAX), iinf(t, KVR_IINF_MIO_NUM_ACTIVE_NODES), depth, bestint,
       bestrelax, gap, dinf(t, KVR_DINF_OPTIMIZER_TIME));
}

void miopresolvelines(kvrtaskt *t) {
  echo(t, "Presolve terminated. Time = %.2f, probing time =  %.2f\n",
       dinf(t, KVR_DINF_MIO_ROOT_PRESOLVE_TIME), dinf(t, KVR_DINF_MIO_PROBING_TIME));
  // A negative variable count leaves out both size lines. Zero still prints them, as for a problem
  // that presolve solved completely.
  if (iinf(t, KVR_IINF_MIO_PRESOLVED_NUMVAR) >= 0) {
    echo(t, "Presolved problem: %d variables, %d constraints, %" PRId64 " non-zeros\n",
         iinf(t, KVR_IINF_MIO_PRESOLVED_NUMVAR), iinf(t, KVR_IINF_MIO_PRESOLVED_NUMCON),
         liinf(t, KVR_LIINF_MIO_PRESOLVED_ANZ));
    echo(t, "Presolved problem: %d general integer, %d binary, %d continuous\n",
         iinf(t, KVR_IINF_MIO_PRESOLVED_NUMINT), iinf(t, KVR_IINF_MIO_PRESOLVED_NUMBIN),
         iinf(t, KVR_IINF_MIO_PRESOLVED_NUMCONT));
  }
  if (iinf(t, KVR_IINF_MIO_PRESOLVED_NUMCONE) > 0)
    echo(t, "Presolved problem: %d cones\n", iinf(t, KVR_IINF_MIO_PRESOLVED_NUMCONE));
  if (iinf(t, KVR_IINF_MIO_PRESOLVED_NUMDJC) > 0)
    echo(t, "Presolved problem: %d disjunctions\n", iinf(t, KVR_IINF_MIO_PRESOLVED_NUMDJC));
  echo(t, "Clique table size: %d\n", iinf(t, KVR_IINF_MIO_CLIQUE_TABLE_SIZE));
  // The column titles follow the presolve lines, so they stand directly above the first progress
  // row. Their widths must match the format in mioprogressline.
  echo(t, "%-8s %-8s %-8s %-8s %-20s %-20s %-11s %-6s\n", "BRANCHES", "RELAXS", "ACT_NDS", "DEPTH",
       "BEST_INT_OBJ", "BEST_RELAX_OBJ", "REL_GAP(%)", "TIME");
}

void miosummary(kvrtaskt *t) {
  echo(t, "\n");
  echo(t, "Objective of best integer solution : ");
  // The incumbent line depends on the number of integer solutions and the bound line on the number
  // of relaxations, so either can be missing without the other.
  if (iinf(t, KVR_IINF_MIO_NUM_INT_SOLUTIONS) != 0)
    echo(t, "%-24.12e\n", dinf(t, KVR_DINF_MIO_OBJ_INT));
  else
    echo(t, "Not available.\n");
  echo(t, "Best objective bound               : ");
  if (iinf(t, KVR_IINF_MIO_NUM_RELAX) != 0)
    echo(t, "%-24.12e\n", dinf(t, KVR_DINF_MIO_OBJ_BOUND));
  else
    echo(t, "Not available.\n");
  if (iinf(t, KVR_IINF_MIO_INITIAL_FEASIBLE_SOLUTION) != 0)
    echo(t, "Initial feasible solution objective: %-24.12e\n",
         dinf(t, KVR_DINF_MIO_INITIAL_FEASIBLE_SOLUTION_OBJ));
  else
    echo(t, "Initial feasible solution objective: Undefined\n");
  char text[128];
  const int32_t construct = iinf(t, KVR_IINF_MIO_CONSTRUCT_SOLUTION);
  // The item has three states: negative for a failed attempt, zero for none, and positive when an
  // objective exists. Only in the last state is the objective item read.
  if (construct < 0)
    std::snprintf(text, sizeof text, "Unsuccessful");
  else if (construct == 0)
    std::snprintf(text, sizeof text, "Not employed");
  else
    std::snprintf(text, sizeof text, "%-24.12e", dinf(t, KVR_DINF_MIO_CONSTRUCT_SOLUTION_OBJ));
  echo(t, "Construct solution objective       : %-s\n", text);
  if (iinf(t, KVR_IINF_MIO_USER_OBJ_CUT) != 0)
    std::snprintf(text, sizeof text, "%-24.12e", dinf(t, KVR_DINF_MIO_USER_OBJ_CUT));
  else
    std::snprintf(text, sizeof text, "Not employed");
  echo(t, "User objective cut value           : %-s\n", text);
  echo(t, "Number of cuts generated           : %-d\n", iinf(t, KVR_IINF_MIO_TOTAL_NUM_CUTS));
  const struct {
    const char *line;
    KVRiinfitem_enum item;
  } cuts[] = {{"  Number of Gomory cuts            : %-d\n", KVR_IINF_MIO_NUM_GOMORY_CUTS},
              {"  Number of CMIR cuts              : %-d\n", KVR_IINF_MIO_NUM_CMIR_CUTS},
              {"  Number of clique cuts            : %-d\n", KVR_IINF_MIO_NUM_CLIQUE_CUTS},
              {"  Number of implied bound cuts     : %-d\n", KVR_IINF_MIO_NUM_IMPLIED_BOUND_CUTS},
              {"  Number of knapsack_cover cuts    : %-d\n", KVR_IINF_MIO_NUM_KNAPSACK_COVER_CUTS},
              {"  Number of lift-&-project cuts    : %-d\n", KVR_IINF_MIO_NUM_LIPRO_CUTS}};
  for (const auto &c : cuts) {
    const int32_t n = iinf(t, c.item);
    // The table text is used as the format itself, so every row must contain exactly one int
    // conversion. Cut classes with a count of zero are left out, while the total above is printed
    // regardless.
    if (n != 0) echo(t, c.line, n);
  }
  echo(t, "Number of branches                 : %-d\n", iinf(t, KVR_IINF_MIO_NUM_BRANCH));
  echo(t, "Number of relaxations solved       : %-d\n", iinf(t, KVR_IINF_MIO_NUM_RELAX));
  echo(t, "Number of interior point iterations: %-" PRId64 "\n",
       liinf(t, KVR_LIINF_MIO_INTPNT_ITER));
  echo(t, "Number of simplex iterations       : %-" PRId64 "\n",
       liinf(t, KVR_LIINF_MIO_SIMPLEX_ITER));
  echo(t, "Time spend presolving the root     : %-.2f\n", dinf(t, KVR_DINF_MIO_ROOT_PRESOLVE_TIME));
  echo(t, "Time spend optimizing the root     : %-.2f\n",
       dinf(t, KVR_DINF_MIO_ROOT_OPTIMIZER_TIME));
  echo(t, "Mixed integer optimizer terminated. Time: %-.2f\n\n", dinf(t, KVR_DINF_MIO_TIME));
}

// The lines of a mixed-integer code (the gap lines apart).
void miolog(kvrtaskt *t, mio_logstate *state, int32_t c) {
  // Returning here also leaves the state untouched, so it tracks rows that were printed and not
  // events that were seen.
  if (!kovralog_fulllevel(t, KVR_IPAR_LOG_MIO)) return;
  switch (c) {
    case KVR_CALLBACK_BEGIN_MIO: {
      int32_t threads = 0;
      KVR_getmionumthreads(t, &threads);
      echo(t, "Mixed integer optimizer started.\n");
      echo(t, "Threads used: %d\n", threads);
      break;
    }
    case KVR_CALLBACK_BEGIN_PRESOLVE:
      echo(t, "Presolve started.\n");
      break;
    case KVR_CALLBACK_END_PRESOLVE:
      miopresolvelines(t);
      break;
    case KVR_CALLBACK_BEGIN_ROOT_CUTGEN:
      echo(t, "Cut generation started.\n");
      break;
    case KVR_CALLBACK_END_ROOT_CUTGEN:
      echo(t, "Cut generation terminated. Time = %.2f\n", dinf(t, KVR_DINF_MIO_ROOT_CUTGEN_TIME));
      break;
    case KVR_CALLBACK_IM_MIO: {
      const int64_t nrelax = iinf(t, KVR_IINF_MIO_NUM_RELAX);
      const int64_t nint = iinf(t, KVR_IINF_MIO_NUM_INT_SOLUTIONS);
      // A row is due for the first relaxation, for a new integer solution, or after more than
      // KVR_IPAR_LOG_MIO_FREQ relaxations since the last row. With a frequency of 10 and the last
      // row at 20, relaxation 30 prints nothing and 31 does.
      const bool due = (state->lastrelax == 0 && nrelax != 0) ||
                       nrelax - state->lastrelax > ipar(t, KVR_IPAR_LOG_MIO_FREQ) ||
                       state->lastintsol < nint;
      if (!due) break;
      mioprogressline(t, c);
      // Both marks move only when a row is written. Moving them on every event would keep the
      // difference small and could suppress rows for good.
      state->lastrelax = nrelax;
      state->lastintsol = nint;
      break;
    }
    case KVR_CALLBACK_IM_ROOT_CUTGEN:
      // Cut rounds at the root print a row each time, without the frequency test and without
      // moving the marks.
      mioprogressline(t, c);
      break;
    case KVR_CALLBACK_END_MIO:
      miosummary(t);
      break;
    default:
      break;
  }
}

void miogaplines(kvrtaskt *t) {
  // Both tolerances can hold at once, and then both pairs of lines appear. Relative values are
  // stored as fractions and multiplied by 100 here, so a tolerance of 1e-4 is printed as
  // 1.00e-02(%).
  if (iinf(t, KVR_IINF_MIO_RELGAP_SATISFIED)) {
    echo(t,
         "An optimal solution satisfying the relative gap tolerance of %.2e(%%) has been "
         "located.\n",
         100.0 * dpar(t, KVR_DPAR_MIO_TOL_REL_GAP));
    echo(t, "The relative gap is %.2e(%%).\n", 100.0 * dinf(t, KVR_DINF_MIO_OBJ_REL_GAP));
  }
  if (iinf(t, KVR_IINF_MIO_ABSGAP_SATISFIED)) {
    echo(t,
         "An optimal solution satisfying the absolute gap tolerance of %.2e has been "
         "located.\n",
         dpar(t, KVR_DPAR_MIO_TOL_ABS_GAP));
    echo(t, "The absolute gap is %.2e.\n", dinf(t, KVR_DINF_MIO_OBJ_ABS_GAP));
  }
}

// Gaps of the incumbent against the bound; a bound at or past the incumbent
// closes the gap.
void miogaps(kvrtaskt *t) {
  // The sign is turned for maximization so that a positive g always means the bound still leaves
  // room for improvement. Minimizing with an incumbent of 50 and a bound of 48 gives g = 2;
  // maximizing with 48 and a bound of 50 gives the same.
  const double objint = dinf(t, KVR_DINF_MIO_OBJ_INT);
  const double bound = dinf(t, KVR_DINF_MIO_OBJ_BOUND);
  double g = objint - bound;
  if (kovradat_getobjsense(t) == 1) g = -g;
  if (g > 0) {
    const double a = std::fabs(objint - bound);
    // The incumbent's size is bounded from below by the parameter. With a gap of 2 and an
    // incumbent of 50, r is 2 / 50 = 0.04 if the parameter is smaller than 50; for an incumbent of
    // 0 the parameter alone is the divisor.
    const double r = a / std::max(std::fabs(objint), dpar(t, KVR_DPAR_MIO_REL_GAP_CONST));
    putdinf(t, KVR_DINF_MIO_OBJ_REL_GAP, r);
    putdinf(t, KVR_DINF_MIO_OBJ_ABS_GAP, a);
    putiinf(t, KVR_IINF_MIO_ABSGAP_SATISFIED, a <= dpar(t, KVR_DPAR_MIO_TOL_ABS_GAP));
    putiinf(t, KVR_IINF_MIO_RELGAP_SATISFIED, r <= dpar(t, KVR_DPAR_MIO_TOL_REL_GAP));
  } else {
    putdinf(t, KVR_DINF_MIO_OBJ_REL_GAP, 0.0);
    putdinf(t, KVR_DINF_MIO_OBJ_ABS_GAP, 0.0);
    putiinf(t, KVR_IINF_MIO_ABSGAP_SATISFIED, 1);
    putiinf(t, KVR_IINF_MIO_RELGAP_SATISFIED, 1);
    // A bound that has passed the incumbent is pulled back to it, so the objective, the bound and
    // the zero gaps agree in the log and in the items.
    putdinf(t, KVR_DINF_MIO_OBJ_BOUND, objint);
  }
}

// The stopping rule that ends the run before the callback, or KVR_RES_OK.
KVRrescode_enum miostoprule(kvrtaskt *t) {
  // Reads the flags that miogaps sets, so it must run after it. The gap test comes first: a run
  // that meets its tolerance and an objective cut at once ends with the internal stop code.
  if (iinf(t, KVR_IINF_MIO_ABSGAP_SATISFIED) || iinf(t, KVR_IINF_MIO_RELGAP_SATISFIED))
    return KVR_RES_TRM_INTERNAL_STOP;
  const double objint = dinf(t, KVR_DINF_MIO_OBJ_INT);
  const double lower = dpar(t, KVR_DPAR_LOWER_OBJ_CUT);
  const double upper = dpar(t, KVR_DPAR_UPPER_OBJ_CUT);
  // A cut counts only when it is on the finite side of its threshold; a value beyond it stands for
  // no cut. With an active lower cut of 10, an incumbent of 9 stops the run, and so does one of
  // exactly 10.
  if ((lower >= dpar(t, KVR_DPAR_LOWER_OBJ_CUT_FINITE_TRH) && objint <= lower) ||
      (upper <= dpar(t, KVR_DPAR_UPPER_OBJ_CUT_FINITE_TRH) && objint >= upper))
    return KVR_RES_TRM_OBJECTIVE_RANGE;
  const int32_t maxsol = ipar(t, KVR_IPAR_MIO_MAX_NUM_SOLUTIONS);
  // Zero or a negative maximum means that the number of integer solutions is not limited.
  if (maxsol > 0 && iinf(t, KVR_IINF_MIO_NUM_INT_SOLUTIONS) >= maxsol)
    return KVR_RES_TRM_NUM_MAX_NUM_INT_SOLUTIONS;
  return KVR_RES_OK;
}

}  // namespace

// ---------------------------------------------------------------- optimize entry

KVRrescode_enum kovralog_beginoptimize(kvrtaskt *task, const double *sample) {
  // Sets up the state for one optimization and raises the begin event. The order matters: the
  // start time, the zeroed time item and the raised run counter have to be in place before the
  // event, because its log lines and the user callback can depend on them.
  kovralog_state &s = task->log;
  s.optstart = sampleornow(task, sample);
  putdinf(task, KVR_DINF_OPTIMIZER_TIME, 0.0);
  // levelcut reads this counter. The first run sees 1 and is logged in full; from 2 on the cut
  // parameter applies.
  s.numoptimize += 1;
  // The counter still holds the previous optimization's blocks: clear it, so
  // that every optimization opens with the problem block.
  s.problemblocks = 0;
  const KVRrescode_enum r = kovralog_callbackevent(task, KVR_CALLBACK_BEGIN_OPTIMIZER);
  // And once more, so that the interior-point log repeats it at its head.
  s.problemblocks = 0;
  // Clears a stop reason left by the previous run. The result of the begin event is returned to
  // the caller and is not recorded here.
  s.trmcode = 0;
  return r;
}

void kovralog_begincontinuous(kvrtaskt *task) {
  // Starts a new continuous solve within the same optimization: the interior-point header may
  // appear again and an earlier stop reason is forgotten. The start time and the run counter stay
  // as they are.
  task->log.ipheader = 0;
  task->log.trmcode = 0;
}

KVRrescode_enum kovralog_endoptimize(kvrtaskt *task, const double *sample) {
  // The end stamp must be stored before the event, whose handler computes the total time from it.
  task->log.optend = sampleornow(task, sample);
  return kovralog_callbackevent(task, KVR_CALLBACK_END_OPTIMIZER);
}

// Zero, or the reason recorded by kovralog_optimizerprogress: a stop by the user callback or the
// time limit. Mixed-integer progress returns its reasons directly and does not store them here.
int32_t kovralog_gettrmcode(const kvrtaskt *task) { return task->log.trmcode; }

// ---------------------------------------------------------------- levels and blocks

static int32_t levelcut(const kvrtaskt *t) {
  // The amount that a level has to exceed. It is zero for the first optimization of a task and the
  // parameter's value for later ones.
  return t->log.numoptimize < 2 ? 0 : ipar(t, KVR_IPAR_LOG_CUT_SECOND_OPT);
}

bool kovralog_fulllevel(kvrtaskt *task, int32_t topic) {
  // The smaller of the topic level and the global level decides. With a global level of 10, a
  // topic level of 1 and a cut of 1, the first run logs (1 > 0) and the second does not (1 > 1 is
  // false).
  return std::min(ipar(task, topic), ipar(task, KVR_IPAR_LOG)) > levelcut(task);
}

bool kovralog_halflevel(kvrtaskt *task, int32_t topic) {
  // Only the topic level is halved, and the division drops the remainder: topic levels 2 and 3
  // count as 1, while 1 counts as 0 and shows nothing. This makes half-level lines the more
  // detailed ones.
  return std::min(ipar(task, topic) / 2, ipar(task, KVR_IPAR_LOG)) > levelcut(task);
}

void kovralog_problemblock(kvrtaskt *task) {
  // Prints at most once until the counter is cleared. kovralog_simplexsolvedblock raises the same
  // counter, so a simplex block written first also suppresses this one.
  if (task->log.problemblocks != 0 || ipar(task, KVR_IPAR_LOG) == 0) return;
  task->log.problemblocks = 1;
  auto text = [task](const char *label, const char *value) {
    echo(task, "  %*s : %*s\n", -22, label, -16, value);
  };
  auto number = [task](const char *label, int64_t value) {
    echo(task, "  %*s : %-*" PRId64 "\n", -22, label, -16, value);
  };
  char type[KVR_MAX_STR_LEN];
  KVR_probtypetostr(task, problemtype(task), type);
  echo(task, "Problem\n");
  // The object holds the printable form of the task name and has to outlive the call that prints
  // it.
  kovranam_shown name(task, kovranam_gettaskname(task));
  text("Name", name.text());
  text("Objective sense", kovradat_getobjsense(task) == 0 ? "minimize" : "maximize");
  text("Type", type);
  number("Constraints", kovradat_getnumcon(task));
  number("Affine conic cons.", kovraacc_getnumacc(task));
  number("Disjunctive cons.", kovradjc_getnumdjc(task));
  number("Cones", kovradat_getnumcone(task));
  number("Scalar variables", kovradat_getnumvar(task));
  number("Matrix variables", kovradat_getnumbarvar(task));
  number("Integer variables", kovradat_getnumintvar(task));
  echo(task, "\n");
}

void kovralog_simplexsolvedblock(kvrtaskt *task) {
  // The counter admits a limited number of blocks. From 0, two calls print and leave it at 2, and
  // a third prints nothing; if the problem block was written first, the counter starts at 1 and
  // one call prints.
  if (!kovralog_fulllevel(task, KVR_IPAR_LOG_SIM) || task->log.problemblocks > 1) return;
  task->log.problemblocks += 1;
  echo(task, "%*s - %*s : ", -10, "Optimizer", -22, "solved problem");
  echo(task, "%*s", -16, iinf(task, KVR_IINF_SIM_SOLVE_DUAL) ? "the dual" : "the primal");
  echo(task, "\n");
  // Unlike intpntheader, which uses private statistics, this takes its sizes from public simplex
  // items, and the number of cone variables is passed as 0.
  msgtxt_optimizercons(task, 0, 16, iinf(task, KVR_IINF_SIM_NUMCON));
  msgtxt_optimizerscalarvars(task, 0, 16, iinf(task, KVR_IINF_SIM_NUMVAR), 0, 16, 0);
}

void kovralog_primalsimplexline(kvrtaskt *task, const double *sample) {
  simplexline(task, sample, true);
}

void kovralog_dualsimplexline(kvrtaskt *task, const double *sample) {
  simplexline(task, sample, false);
}

// ---------------------------------------------------------------- statistics copies

void kovralog_putpresolveinfo(kvrtaskt *task, const prslv_info *p) {
  // A null pointer keeps the statistics already stored. Otherwise the fields are spread over
  // public items and private statistics, with no log output of its own.
  if (!p) return;
  kvrtaskt *t = task;
  putiinf(t, KVR_IINF_PRESOLVE_NUM_PRIMAL_PERTURBATIONS, p->numpert);
  putdinf(t, KVR_DINF_PRESOLVE_TOTAL_PRIMAL_PERTURBATION, p->totpert);
  putdstat(t, KVR_DINF_PRIVATE_PRESOLVE_ACOLT_TIME, p->acolttime);
  putdstat(t, KVR_DINF_PRIVATE_PRESOLVE_SETUP_TIME, p->setuptime);
  putdstat(t, KVR_DINF_PRIVATE_PRESOLVE_CHECKPRO_TIME, p->checkprotime);
  putdstat(t, KVR_DINF_PRIVATE_PRESOLVE_DUPCON_TIME, p->dupcontime);
  putdstat(t, KVR_DINF_PRIVATE_PRESOLVE_DUPVAR_TIME, p->dupvartime);
  putdinf(t, KVR_DINF_PRESOLVE_ELI_TIME, p->elitime);
  putdinf(t, KVR_DINF_PRESOLVE_LINDEP_TIME, p->lindeptime);
  putdstat(t, KVR_DINF_PRIVATE_PRESOLVE_FINAL_TIME, p->finaltime);
  putdinf(t, KVR_DINF_PRESOLVE_TIME, p->totaltime);
  putdstat(t, KVR_DINF_PRIVATE_PRESOLVE_SUB_DOMVAR_TIME, p->domvartime);
  putdstat(t, KVR_DINF_PRIVATE_PRESOLVE_SUB_RELAX_TIME, p->relaxtime);
  putistat(t, KVR_IINF_PRIVATE_PRESOLVE_NUM_ELIMNS, p->numelimns);
  putistat(t, KVR_IINF_PRIVATE_PRESOLVE_ELI_NUM_TRIES, p->elinumtries);
  putistat(t, KVR_IINF_PRIVATE_PRESOLVE_ELI_NUM_FREED_CON, p->elinumfreedcon);
  putistat(t, KVR_IINF_PRIVATE_PRESOLVE_ELI_NUM_FREED_CON_TOTAL, p->elinumfreedcontotal);
  putistat(t, KVR_IINF_PRIVATE_PRESOLVE_LINDEP_NUM_TRIES, p->lindepnumtries);
  putistat(t, KVR_IINF_PRIVATE_PRESOLVE_LINDEP_NUM, p->lindepnum);
  putistat(t, KVR_IINF_PRIVATE_PRESOLVE_LINDEP_PIVOTS, p->lindeppivots);
  putistat(t, KVR_IINF_PRIVATE_PRESOLVE_LINDEP_WORK, p->lindepwork);
  putistat(t, KVR_IINF_PRIVATE_PRESOLVE_FORCE_CON_NUM, p->forceconnum);
  putistat(t, KVR_IINF_PRIVATE_PRESOLVE_FORCE_CON_NUM_VAR, p->forceconnumvar);
  putistat(t, KVR_IINF_PRIVATE_PRESOLVE_FORCE_VAR_NUM, p->forcevarnum);
  putistat(t, KVR_IINF_PRIVATE_PRESOLVE_FORCE_VAR_NUM_CON, p->forcevarnumcon);
  putistat(t, KVR_IINF_PRIVATE_PRESOLVE_PIV_ON_CON_NUM, p->pivonconnum);
  putistat(t, KVR_IINF_PRIVATE_PRESOLVE_NUM_DOU_BLOCKS, p->numdoublocks);
  putistat(t, KVR_IINF_PRIVATE_PRESOLVE_NUM_SIMPLIFIED_DOU_BLOCKS, p->numsimplifieddoublocks);
  putistat(t, KVR_IINF_PRIVATE_PRESOLVE_SIZE_SIMPLIFIED_DOU_BLOCKS, p->sizesimplifieddoublocks);
  putistat(t, KVR_IINF_PRIVATE_PRESOLVE_ACC_NUM_DUP_VAR_IN_NRMTWO, p->accnumdupvarinnrmtwo);
  putistat(t, KVR_IINF_PRIVATE_PRESOLVE_ACC_NUM_DOUBLETON_CHAIN_IN_NRMTWO,
           p->accnumdoubletonchaininnrmtwo);
  // This list, the one after it and the array built by the lambda are matched by position alone.
  // All three need the same 15 quantities in the same order; inserting one in a single place would
  // store the later counts under wrong items without a compile error.
  const KVRiinfprivate_enum beforeslots[] = {
      KVR_IINF_PRIVATE_PRESOLVE_NUMCON, KVR_IINF_PRIVATE_PRESOLVE_NUMCFR,
      KVR_IINF_PRIVATE_PRESOLVE_NUMCFX, KVR_IINF_PRIVATE_PRESOLVE_NUMCLO,
      KVR_IINF_PRIVATE_PRESOLVE_NUMCUP, KVR_IINF_PRIVATE_PRESOLVE_NUMCRA,
      KVR_IINF_PRIVATE_PRESOLVE_NUMCNL, KVR_IINF_PRIVATE_PRESOLVE_NUMVAR,
      KVR_IINF_PRIVATE_PRESOLVE_NUMVFR, KVR_IINF_PRIVATE_PRESOLVE_NUMVFX,
      KVR_IINF_PRIVATE_PRESOLVE_NUMVLO, KVR_IINF_PRIVATE_PRESOLVE_NUMVUP,
      KVR_IINF_PRIVATE_PRESOLVE_NUMVRA, KVR_IINF_PRIVATE_PRESOLVE_NUMVNL,
      KVR_IINF_PRIVATE_PRESOLVE_NUMNZA};
  const KVRiinfprivate_enum afterslots[] = {
      KVR_IINF_PRIVATE_PRESOLVE_FNUMCON, KVR_IINF_PRIVATE_PRESOLVE_FNUMCFR,
      KVR_IINF_PRIVATE_PRESOLVE_FNUMCFX, KVR_IINF_PRIVATE_PRESOLVE_FNUMCLO,
      KVR_IINF_PRIVATE_PRESOLVE_FNUMCUP, KVR_IINF_PRIVATE_PRESOLVE_FNUMCRA,
      KVR_IINF_PRIVATE_PRESOLVE_FNUMCNL, KVR_IINF_PRIVATE_PRESOLVE_FNUMVAR,
      KVR_IINF_PRIVATE_PRESOLVE_FNUMVFR, KVR_IINF_PRIVATE_PRESOLVE_FNUMVFX,
      KVR_IINF_PRIVATE_PRESOLVE_FNUMVLO, KVR_IINF_PRIVATE_PRESOLVE_FNUMVUP,
      KVR_IINF_PRIVATE_PRESOLVE_FNUMVRA, KVR_IINF_PRIVATE_PRESOLVE_FNUMVNL,
      KVR_IINF_PRIVATE_PRESOLVE_FNUMNZA};
  auto sizes = [](const prslv_sizes &s) {
    return std::array<int32_t, 15>{s.numcon, s.numcfr, s.numcfx, s.numclo, s.numcup,
                                   s.numcra, s.numcnl, s.numvar, s.numvfr, s.numvfx,
                                   s.numvlo, s.numvup, s.numvra, s.numvnl, s.numnza};
  };
  // One lambda flattens the sizes before and after presolve, so both snapshots are certain to use
  // the same order.
  const auto before = sizes(p->before), after = sizes(p->after);
  for (size_t i = 0; i < before.size(); ++i) {
    putistat(t, beforeslots[i], before[i]);
    putistat(t, afterslots[i], after[i]);
  }
  putistat(t, KVR_IINF_PRIVATE_PRESOLVE_LINDEP_NUM_TRUNC_TRIES, p->lindepnumtrunctries);
  putlstat(t, KVR_LIINF_PRIVATE_PRESOLVE_STACK_SIZE, p->stacksize);
  putistat(t, KVR_IINF_PRIVATE_PRESOLVE_LINDEP_SKIPPED, p->lindepskipped);
  putistat(t, KVR_IINF_PRIVATE_PRESOLVE_OUTOFSPACE, p->outofspace);
}

void kovralog_putpresolvestats(kvrtaskt *task, const prslv_stats *stats) {
  // Condenses the raw statistics into a local prslv_info and reuses the copy above, so both
  // sources fill the same items.
  if (!stats) return;
  prslv_info info;
  prslv_summary(stats, &info);
  kovralog_putpresolveinfo(task, &info);
}

// Stores everything that intpntlog and its header print. It must therefore run before the
// iteration event is passed on, as kovralog_lpflowcb does. With a null r nothing changes, not even
// the optimizer time.
void kovralog_putintpntinfo(kvrtaskt *task, const optslv_ipinfo *r, const double *sample) {
  if (!r) return;
  kvrtaskt *t = task;
  // One clock reading serves both times, so they refer to the same instant. With a reading of
  // 103.5, an optimization start of 100 and a solver start of 101, the items get 3.5 and 2.5.
  const double s = sampleornow(t, sample);
  kovralog_setoptimizertime(t, &s);
  putlstat(t, KVR_LIINF_PRIVATE_INTPNT_FACTOR_GP_ORDER_SAVED_NZS, r->gpsavednzs);
  putdstat(t, KVR_DINF_PRIVATE_INTPNT_GP_ORDER_SAVED_FLOPS, workcount_todouble(&r->gpsavedflops));
  putistat(t, KVR_IINF_PRIVATE_INTPNT_GP_ORDER_EMPLOYED, r->gpemployed);
  putdinf(t, KVR_DINF_INTPNT_TIME, s - r->starttime);

  putiinf(t, KVR_IINF_INTPNT_SOLVE_DUAL, r->solvedual);
  putistat(t, KVR_IINF_PRIVATE_INTPNT_NUMCON, r->numcon);
  putistat(t, KVR_IINF_PRIVATE_INTPNT_NUMVAR, r->numvar);
  putistat(t, KVR_IINF_PRIVATE_INTPNT_NUMBLO, r->numblo);
  putistat(t, KVR_IINF_PRIVATE_INTPNT_NUMBUP, r->numbup);
  putistat(t, KVR_IINF_PRIVATE_INTPNT_NUMBFR, r->numbfr);
  putistat(t, KVR_IINF_PRIVATE_INTPNT_NUMCONE, r->numcone);
  putistat(t, KVR_IINF_PRIVATE_INTPNT_NUMCONEVAR, r->numconevar);
  putistat(t, KVR_IINF_PRIVATE_INTPNT_FACTOR_SCHUR_NUM_DUP, r->schurnumdup);
  putistat(t, KVR_IINF_PRIVATE_INTPNT_FACTOR_SCHUR_NUM_BLK, r->schurnumblk);
  putistat(t, KVR_IINF_PRIVATE_INTPNT_FACTOR_SCHUR_MIN_BLK_DIM, r->schurminblkdim);
  putistat(t, KVR_IINF_PRIVATE_INTPNT_FACTOR_SCHUR_MAX_BLK_DIM, r->schurmaxblkdim);

  // The same count is kept as a public item and as a private statistic; the header prints the
  // public one.
  putliinf(t, KVR_LIINF_INTPNT_FACTOR_NUM_NZ, r->factornumnz);
  putlstat(t, KVR_LIINF_PRIVATE_INTPNT_FACTOR_NUM_NZ_AFTER, r->factornumnz);
  putistat(t, KVR_IINF_PRIVATE_INTPNT_FACTOR_DIM, r->factordim);
  putistat(t, KVR_IINF_PRIVATE_INTPNT_FACTOR_L_DIM, r->factorldim);
  putiinf(t, KVR_IINF_INTPNT_FACTOR_DIM_DENSE, r->factordimdense);
  putlstat(t, KVR_LIINF_PRIVATE_INTPNT_FACTOR_NUM_NZ_BEFORE, r->factornumnzbefore);
  putistat(t, KVR_IINF_PRIVATE_INTPNT_FACTOR_ORDER_ML_L_MAX_HEIGHT, r->orderml_lmaxheight);
  putistat(t, KVR_IINF_PRIVATE_INTPNT_FACTOR_ORDER_GP_L_MAX_HEIGHT, r->ordergp_lmaxheight);

  // One total fills the public item and both Schur statistics; the parts it is made of follow in
  // the table below.
  const double factorflops = workcount_todouble(&r->factorflops);
  putdinf(t, KVR_DINF_INTPNT_FACTOR_NUM_FLOPS, factorflops);
  putdstat(t, KVR_DINF_PRIVATE_INTPNT_FACTOR_SCHUR_FLOPS, factorflops);
  putdstat(t, KVR_DINF_PRIVATE_INTPNT_FACTOR_HAT_SCHUR_FLOPS, factorflops);
  // The work counts are held as workcount objects, so the table stores addresses and the loop
  // converts each to a double. The pointers refer into *r and are used only within this call.
  const struct {
    KVRdinfprivate_enum slot;
    const workcount *count;
  } flops[] = {{KVR_DINF_PRIVATE_INTPNT_FACTOR_HAT_SCHUR_PUSH_FLOPS, &r->hatschurpushflops},
               {KVR_DINF_PRIVATE_INTPNT_FACTOR_HAT_SCHUR_PULL_FLOPS, &r->hatschurpullflops},
               {KVR_DINF_PRIVATE_INTPNT_FACTOR_SPARSE_L_FLOPS, &r->sparselflops},
               {KVR_DINF_PRIVATE_INTPNT_FACTOR_DENSE_L_FLOPS, &r->denselflops},
               {KVR_DINF_PRIVATE_INTPNT_FACTOR_ML_ORDER_SPARSE_L_FLOPS, &r->mlordersparselflops},
               {KVR_DINF_PRIVATE_INTPNT_FACTOR_GP_ORDER_SPARSE_L_FLOPS, &r->gpordersparselflops},
               {KVR_DINF_PRIVATE_INTPNT_FACTOR_DENSE_DOTA_FLOPS, &r->densedotaflops},
               {KVR_DINF_PRIVATE_INTPNT_FACTOR_DENSE_DOTATDOTA_FLOPS, &r->densedotatdotaflops}};
  for (const auto &f : flops) putdstat(t, f.slot, workcount_todouble(f.count));

  putistat(t, KVR_IINF_PRIVATE_INTPNT_FACTOR_NUM, r->factornum);
  putistat(t, KVR_IINF_PRIVATE_INTPNT_FACTOR_NUM_SOLVE, r->factornumsolve);

  // Plain seconds need no conversion, so this table holds values. Adding a timer takes one row
  // here, with its own private slot.
  const struct {
    KVRdinfprivate_enum slot;
    double value;
  } timers[] = {
      {KVR_DINF_PRIVATE_INTPNT_FACTOR_SETUP_TIME, r->factorsetuptime},
      {KVR_DINF_PRIVATE_INTPNT_FACTOR_SETUP_DETECT_DENSE_TIME, r->factorsetupdetectdensetime},
      {KVR_DINF_PRIVATE_INTPNT_INIT_ITER_TIME, r->inititertime},
      {KVR_DINF_PRIVATE_INTPNT_FACTOR_TIME, r->factortime},
      {KVR_DINF_PRIVATE_INTPNT_INIT_SEARCH_TIME, r->initsearchtime},
      {KVR_DINF_PRIVATE_INTPNT_FORM_SEARCH_TIME, r->formsearchtime},
      {KVR_DINF_PRIVATE_INTPNT_FACTOR_SETUP_ML_ORDER_TIME, r->setupmlordertime},
      {KVR_DINF_PRIVATE_INTPNT_FACTOR_SETUP_GP_ORDER_TIME, r->setupgpordertime},
      {KVR_DINF_PRIVATE_INTPNT_FACTOR_SETUP_GP_ORDER_POST_TIME, r->setupgporderposttime},
      {KVR_DINF_PRIVATE_INTPNT_FACTOR_SCHUR_TIME, r->schurtime},
      {KVR_DINF_PRIVATE_INTPNT_FACTOR_HAT_SCHUR_PUSH_TIME, r->hatschurpushtime},
      {KVR_DINF_PRIVATE_INTPNT_FACTOR_HAT_SCHUR_PULL_TIME, r->hatschurpulltime},
      {KVR_DINF_PRIVATE_INTPNT_FACTOR_SPARSE_L_TIME, r->sparseltime},
      {KVR_DINF_PRIVATE_INTPNT_FACTOR_DENSE_L_TIME, r->denseltime},
      {KVR_DINF_PRIVATE_INTPNT_FACTOR_DENSE_DOTA_TIME, r->densedotatime},
      {KVR_DINF_PRIVATE_INTPNT_FACTOR_DENSE_DOTATDOTA_TIME, r->densedotatdotatime},
      {KVR_DINF_PRIVATE_INTPNT_SOLVE_TIME, r->solvetime},
      {KVR_DINF_PRIVATE_INTPNT_CORRECTOR_TIME, r->correctortime}};
  for (const auto &x : timers) putdstat(t, x.slot, x.value);
  putdinf(t, KVR_DINF_INTPNT_ORDER_TIME, r->ordertime);

  // Only the two objective values change sign for a maximization task. Feasibility measures, the
  // status value and mu do not depend on the direction and are stored as they are.
  const double sense = sensefactor(t);
  putiinf(t, KVR_IINF_INTPNT_ITER, r->iter);
  putdinf(t, KVR_DINF_INTPNT_PRIMAL_OBJ, sense * r->primalobj);
  putdinf(t, KVR_DINF_INTPNT_DUAL_OBJ, sense * r->dualobj);
  putdinf(t, KVR_DINF_INTPNT_PRIMAL_FEAS, r->primalfeas);
  putdinf(t, KVR_DINF_INTPNT_DUAL_FEAS, r->dualfeas);
  putdstat(t, KVR_DINF_PRIVATE_INTPNT_GFEAS, r->gfeas);
  putdinf(t, KVR_DINF_INTPNT_OPT_STATUS, r->optstatus);
  putdstat(t, KVR_DINF_PRIVATE_INTPNT_MU, r->mu);
  putistat(t, KVR_IINF_PRIVATE_INTPNT_FIR_REF_ITER, r->firrefiter);
  putistat(t, KVR_IINF_PRIVATE_INTPNT_NUM_REF_STEPS, r->numrefsteps);
}

void kovralog_setoptimizertime(kvrtaskt *task, const double *sample) {
  // Elapsed time since kovralog_beginoptimize, stored as an item and not returned. The limit test
  // in kovralog_optimizerprogress and several log lines read it from there.
  putdinf(task, KVR_DINF_OPTIMIZER_TIME, sampleornow(task, sample) - task->log.optstart);
}

void kovralog_relaxedoptimal(kvrtaskt *task, double factor, double pfeas, double dfeas,
                             double pobj, double dobj) {
  if (!kovralog_fulllevel(task, KVR_IPAR_LOG_INTPNT)) return;
  // The relative gap is scaled by one plus the smaller objective in size, so the divisor is at
  // least 1 and two zero objectives are fine. For 102 and 100 it is 2 / 101, printed as 2.0e-02.
  const double gap = std::fabs(pobj - dobj) / (1.0 + std::fmin(std::fabs(pobj), std::fabs(dobj)));
  echo(task,
       "Optimizer stalled; the relaxed termination test (tolerances times %g) accepts the last "
       "point: primal feasibility %.1e, dual feasibility %.1e, relative gap %.1e.\n",
       factor, pfeas, dfeas, gap);
}

void kovralog_readcount(kvrtaskt *task, int64_t count, const char *what, double seconds) {
  // Both the global level and the file level must be nonzero. The cut for later optimizations is
  // not applied, since reading is not part of one.
  if (ipar(task, KVR_IPAR_LOG) == 0 || ipar(task, KVR_IPAR_LOG_FILE) == 0) return;
  echo(task, "Read %" PRId64 " number of %s in %.2f seconds.\n", count, what, seconds);
}

// Turns an unexpected nonzero result into a task stop that carries the caller's file and line. If
// control comes back, the answer is 0 all the same, so callers must not take it as the original
// result.
int32_t kovralog_assertok(kvrtaskt *task, int32_t result, const char *file, int32_t line) {
  if (result != 0) kovrasys_stoptask(task, file, line, "mr: %d", static_cast<int>(result));
  return 0;
}

// ---------------------------------------------------------------- events

int32_t kovralog_callprogress(kvrtaskt *task, int32_t code) {
  // Without a registered callback the answer is 0, meaning go on. With one, the callback gets the
  // public double, integer and 64-bit item arrays, so the items have to be up to date before this
  // is called.
  if (!task->cbfunc) return 0;
  infostore *info = kovrainfo_store(task);
  return task->cbfunc(task, task->cbhandle, code, info->dinf, info->iinf, info->liinf);
}

// The table is indexed by the event number, so its rows must follow the numbering of the internal
// events. Event 42 gives KVR_CALLBACK_UPDATE_PRIMAL_SIMPLEX; 51, 52 and numbers outside the table
// give the no-code value.
int32_t kovralog_publiccode(int32_t event) {
  if (event < 0 || event > KOVRALOG_EV_LAST) return kNoCode;
  return kPublicCode[event];
}

// The common route of continuous solver events: time, log lines, user callback, then the time
// limit. The return value tells the solver to go on, to stop for the user or to stop for time; the
// reason is also kept in trmcode for kovralog_gettrmcode.
int32_t kovralog_optimizerprogress(kvrtaskt *task, int32_t event, const double *sample) {
  // Without a sample the stored time is left alone here. The limit below is then tested against
  // the latest value put by the event's own handler or by a statistics copy.
  if (sample) kovralog_setoptimizertime(task, sample);
  eventlog(task, event, sample);
  const int32_t c = kovralog_publiccode(event);
  // The user is asked before the time limit is tested, so a user stop takes precedence. Events
  // without a public code reach the callback too, with the no-code value.
  if (kovralog_callprogress(task, c) != 0) {
    task->log.trmcode = KVR_RES_TRM_USER_CALLBACK;
    return KOVRALOG_USERSTOP;
  }
  // An end event is not stopped for time, so a phase that has just finished is not cut off at its
  // last step. A user stop was already honoured above.
  if (isendcode(c)) return KOVRALOG_GO;
  // The time limit sticks: once recorded, later events that are not ends answer the same without
  // repeating the message.
  if (task->log.trmcode == KVR_RES_TRM_MAX_TIME) return KOVRALOG_MAXTIME;
  // With another reason already recorded, the limit is not tested, so that first reason is not
  // replaced by a time-out.
  if (task->log.trmcode != 0) return KOVRALOG_GO;
  const double m = dpar(task, KVR_DPAR_OPTIMIZER_MAX_TIME);
  // Written as a negated comparison so that a NaN, for which every comparison is false, also means
  // no limit. A limit of 0 is valid and is exceeded by the first positive time.
  if (!(m >= 0.0)) return KOVRALOG_GO;  // negative or not a number: no limit
  if (dinf(task, KVR_DINF_OPTIMIZER_TIME) > m) {
    task->log.trmcode = KVR_RES_TRM_MAX_TIME;
    echo(task, "Maximum amount of time %.2f is reached.\n", m);
    return KOVRALOG_MAXTIME;
  }
  return KOVRALOG_GO;
}

// For solvers that have no clock reading at hand.
int32_t kovralog_optimizerevent(kvrtaskt *task, int32_t event) {
  return kovralog_optimizerprogress(task, event, nullptr);
}

// Used for events of the task itself, such as reading and the start or end of an optimization. It
// logs and asks the user, but tests no time limit and leaves trmcode alone; a stop is reported
// only through the return value.
KVRrescode_enum kovralog_callbackevent(kvrtaskt *task, int32_t code) {
  callbackeventlog(task, code);
  return kovralog_callprogress(task, code) != 0 ? KVR_RES_TRM_USER_CALLBACK : KVR_RES_OK;
}

// Handles one mixed-integer event: refresh times and gaps, apply the stopping rules, report new
// solutions, log, ask the user, and test the limits. A result other than KVR_RES_OK asks the
// optimizer to end, and the first reason found is the one returned.
KVRrescode_enum kovralog_mioprogress(kvrtaskt *task, mio_logstate *state, int32_t code) {
  kvrtaskt *t = task;
  kovralog_setoptimizertime(t, nullptr);
  // The mixed-integer time is set equal to the optimizer time, so it counts from the start of the
  // whole optimization.
  putdinf(t, KVR_DINF_MIO_TIME, dinf(t, KVR_DINF_OPTIMIZER_TIME));
  const int32_t nint = iinf(t, KVR_IINF_MIO_NUM_INT_SOLUTIONS);
  const int32_t nrelax = iinf(t, KVR_IINF_MIO_NUM_RELAX);
  // Without an integer solution or a solved relaxation there is no gap. The items get -1 and the
  // flags are cleared, so the flags of an earlier run cannot end this one.
  if (nint == 0 || nrelax == 0) {
    putdinf(t, KVR_DINF_MIO_OBJ_REL_GAP, -1.0);
    putdinf(t, KVR_DINF_MIO_OBJ_ABS_GAP, -1.0);
    putiinf(t, KVR_IINF_MIO_ABSGAP_SATISFIED, 0);
    putiinf(t, KVR_IINF_MIO_RELGAP_SATISFIED, 0);
  }

  KVRrescode_enum result = KVR_RES_OK;
  bool due = true;  // the callback is due
  // The begin and end events are left out, so neither recomputes the gaps or triggers a stopping
  // rule. The end event works with the values of the last progress event.
  if (code != KVR_CALLBACK_BEGIN_MIO && code != KVR_CALLBACK_END_MIO && nint != 0 && nrelax != 0) {
    // Must precede miostoprule, which only reads the flags. Without a defined bound the flags keep
    // their earlier values.
    if (iinf(t, KVR_IINF_MIO_OBJ_BOUND_DEFINED) != 0 && nint > 0) miogaps(t);
    result = miostoprule(t);
    due = result == KVR_RES_OK;
  }
  // A new incumbent is announced under its own code before the event itself. Several solutions
  // found since the last call give one announcement. When a stopping rule has fired, the
  // announcement is skipped.
  if (due && nint > state->previntsol && kovralog_callprogress(t, KVR_CALLBACK_NEW_INT_MIO) != 0)
    return KVR_RES_TRM_USER_CALLBACK;
  // Moved forward even when no callback was made, so the same solution is not announced at a later
  // event.
  state->previntsol = nint;

  // Logged even when a stopping rule has fired, so the state that ended the run can still show up
  // in the log.
  miolog(t, state, code);
  if (code == KVR_CALLBACK_END_MIO) {
    if (!due) return result;
    // The end event skips the limits below, because there is nothing left to stop; only the user's
    // answer can change the result.
    return kovralog_callprogress(t, code) != 0 ? KVR_RES_TRM_USER_CALLBACK : KVR_RES_OK;
  }
  if (kovralog_fulllevel(t, KVR_IPAR_LOG_MIO)) miogaplines(t);
  // The gap lines come first, so the log says which tolerance was met before the stop code is
  // returned without asking the user.
  if (!due) return result;
  if (kovralog_callprogress(t, code) != 0) return KVR_RES_TRM_USER_CALLBACK;

  // The time read at the start of this call, so time spent in the user callback counts from the
  // next event on.
  const double time = dinf(t, KVR_DINF_OPTIMIZER_TIME);
  const double maxtime = dpar(t, KVR_DPAR_OPTIMIZER_MAX_TIME);
  // At this point only a positive value is a limit, and reaching it exactly is enough to stop.
  if (maxtime > 0 && time >= maxtime) {
    echo(t, "Maximum amount of time %.2f (=dpar_optimizer_max_time) is reached.\n", maxtime);
    return KVR_RES_TRM_MAX_TIME;
  }
  const double miomaxtime = dpar(t, KVR_DPAR_MIO_MAX_TIME);
  // A negative value switches this limit off, whereas 0 is a limit that is met at the first event
  // to get this far.
  if (miomaxtime >= 0 && time >= miomaxtime) {
    echo(t, "Maximum amount of time %.2f (=dpar_mio_max_time) is reached.\n", miomaxtime);
    return KVR_RES_TRM_MAX_TIME;
  }
  // Relaxations and branches are counted against their limits only at these two progress events,
  // so other codes cannot end the run for them.
  if (code == KVR_CALLBACK_IM_MIO || code == KVR_CALLBACK_IM_ROOT_CUTGEN) {
    const int32_t maxrelax = ipar(t, KVR_IPAR_MIO_MAX_NUM_RELAXS);
    // The maximum is inclusive: with a limit of 100 the run stops when 100 relaxations are solved.
    // Negative means no limit, and 0 stops at the first such event.
    if (maxrelax >= 0 && nrelax >= maxrelax) {
      echo(t, "Maximum number of relaxations %d is reached.\n", maxrelax);
      return KVR_RES_TRM_MIO_NUM_RELAXS;
    }
    const int32_t maxbranch = ipar(t, KVR_IPAR_MIO_MAX_NUM_BRANCHES);
    if (maxbranch >= 0 && iinf(t, KVR_IINF_MIO_NUM_BRANCH) >= maxbranch) {
      echo(t, "Maximum number of branches %d is reached.\n", maxbranch);
      return KVR_RES_TRM_MIO_NUM_BRANCHES;
    }
  }
  return KVR_RES_OK;
}

// Callback for the continuous solver; handle must be the task. Each case copies the statistics
// that the log lines of that event read, so it has to stay ahead of the call to
// kovralog_optimizerprogress at the end.
int32_t kovralog_lpflowcb(void *handle, int32_t event, const optslv_info *info) {
  kvrtaskt *t = static_cast<kvrtaskt *>(handle);
  switch (event) {
    case KOVRALOG_EV_END_ELIMINATOR:
    case KOVRALOG_EV_UPDATE_PRESOLVE:
    case KOVRALOG_EV_END_PRESOLVE:
      if (info) kovralog_putpresolveinfo(t, &info->intpnt.presolve);
      break;
    case KOVRALOG_EV_INTPNT:
    case KOVRALOG_EV_END_INTPNT:
      // Also refreshes the optimizer time, so the limit is tested against a current value at each
      // iteration. With null info nothing is copied and the earlier time stands.
      kovralog_putintpntinfo(t, info ? &info->intpnt : nullptr, nullptr);
      break;
    case KOVRALOG_EV_END_ORDER:
      // Only the savings of the GP ordering are copied at this point; the remaining interior-point
      // statistics follow with the iteration events.
      if (info) {
        putlstat(t, KVR_LIINF_PRIVATE_INTPNT_FACTOR_GP_ORDER_SAVED_NZS, info->intpnt.gpsavednzs);
        putdstat(t, KVR_DINF_PRIVATE_INTPNT_GP_ORDER_SAVED_FLOPS,
                 workcount_todouble(&info->intpnt.gpsavedflops));
        putistat(t, KVR_IINF_PRIVATE_INTPNT_GP_ORDER_EMPLOYED, info->intpnt.gpemployed);
      }
      break;
    default:
      break;
  }
  return kovralog_optimizerprogress(t, event, nullptr);
}

// Callback for basis identification, with the task as handle. The three intermediate events skip
// the copy, and so does a null b; they still go to the user callback and the limit test, with the
// items as last stored.
int32_t kovralog_bicb(void *handle, int32_t event, const bi_info *b) {
  kvrtaskt *t = static_cast<kvrtaskt *>(handle);
  if (b && event != KOVRALOG_EV_IM_PRIMAL_BI && event != KOVRALOG_EV_IM_DUAL_BI &&
      event != KOVRALOG_EV_IM_REOPT) {
    putistat(t, KVR_IINF_PRIVATE_PURIFY_NUM_ROW, b->purifynumrow);
    putistat(t, KVR_IINF_PRIVATE_PURIFY_P_NUM_NULL_ROW, b->purifypnumnullrow);
    putistat(t, KVR_IINF_PRIVATE_PURIFY_P_NUM_SINGLETON_COL, b->purifypnumsingletoncol);
    putistat(t, KVR_IINF_PRIVATE_PURIFY_CRASH_L11_NUM_ROW, b->crashl11numrow);
    putistat(t, KVR_IINF_PRIVATE_PURIFY_CRASH_L22_NUM_ROW, b->crashl22numrow);
    putistat(t, KVR_IINF_PRIVATE_PURIFY_CRASH_L33_NUM_ROW, b->crashl33numrow);
    putistat(t, KVR_IINF_PRIVATE_PURIFY_CRASH_L33_NUM_COL, b->crashl33numcol);
    putistat(t, KVR_IINF_PRIVATE_PURIFY_CRASH_SINGULARITY, b->crashsingularity);
    // These flags steer the layouts in biheader, biline and reoptline, so they are stored before
    // the event is logged.
    putistat(t, KVR_IINF_PRIVATE_BI_PRIMAL_INFO, b->hasprimal ? 1 : 0);
    putistat(t, KVR_IINF_PRIVATE_BI_DUAL_INFO, b->hasdual ? 1 : 0);
    putliinf(t, KVR_LIINF_BI_PRIMAL_ITER, b->primaliter);
    putliinf(t, KVR_LIINF_BI_DUAL_ITER, b->dualiter);
    putliinf(t, KVR_LIINF_BI_CLEAN_PRIMAL_ITER, b->cleanprimaliter);
    putliinf(t, KVR_LIINF_BI_CLEAN_PRIMAL_DEG_ITER, b->cleanprimaldegiter);
    putliinf(t, KVR_LIINF_BI_CLEAN_DUAL_ITER, b->cleandualiter);
    putliinf(t, KVR_LIINF_BI_CLEAN_DUAL_DEG_ITER, b->cleandualdegiter);
    putdstat(t, KVR_DINF_PRIVATE_BI_INITIAL_BASIS_COND, b->initbasiscond);
    const double sense = sensefactor(t);
    // Measures that are not available leave the old values in place, and the cleared flag keeps
    // the log lines from printing them.
    if (b->hasprimal) {
      putdstat(t, KVR_DINF_PRIVATE_BI_PRIMAL_OBJ, sense * b->primalobj);
      putdstat(t, KVR_DINF_PRIVATE_BI_PRIMAL_FEAS, b->primalfeas);
    }
    if (b->hasdual) {
      putdstat(t, KVR_DINF_PRIVATE_BI_DUAL_OBJ, sense * b->dualobj);
      putdstat(t, KVR_DINF_PRIVATE_BI_DUAL_FEAS, b->dualfeas);
    }
    // A single reading is used for the elapsed times below, so the phase time and the optimizer
    // time on one line belong together.
    const double n = now(t);
    putdinf(t, KVR_DINF_BI_TIME, n - b->start);
    kovralog_setoptimizertime(t, &n);
    // Running phases are timed against the clock, finished ones mostly from the stamps in b. With
    // a primal start of 10 and a clock of 14.2, an update stores 4.2; if the recorded end is 14.0,
    // the end event replaces it with 4.0.
    switch (event) {
      case KOVRALOG_EV_UPDATE_PRIMAL_BI:
        putdinf(t, KVR_DINF_BI_PRIMAL_TIME, n - b->primalstart);
        break;
      case KOVRALOG_EV_END_PRIMAL_BI:
        putdinf(t, KVR_DINF_BI_PRIMAL_TIME, b->primalend - b->primalstart);
        break;
      case KOVRALOG_EV_UPDATE_DUAL_BI:
        putdinf(t, KVR_DINF_BI_DUAL_TIME, n - b->dualstart);
        break;
      case KOVRALOG_EV_END_DUAL_BI:
        putdinf(t, KVR_DINF_BI_DUAL_TIME, b->dualend - b->dualstart);
        break;
      case KOVRALOG_EV_UPDATE_PRIMAL_REOPT:
      // The end of a reoptimization phase is still timed with the clock; the final value from the
      // stamps comes with the end of basis identification.
      case KOVRALOG_EV_END_PRIMAL_REOPT:
        putdinf(t, KVR_DINF_BI_CLEAN_PRIMAL_TIME, n - b->cleanprimalstart);
        break;
      case KOVRALOG_EV_UPDATE_DUAL_REOPT:
      case KOVRALOG_EV_END_DUAL_REOPT:
        putdinf(t, KVR_DINF_BI_CLEAN_DUAL_TIME, n - b->cleandualstart);
        break;
      case KOVRALOG_EV_END_REOPT:
        putdinf(t, KVR_DINF_BI_CLEAN_TIME, b->cleanend - b->cleanstart);
        break;
      case KOVRALOG_EV_END_BI:
        // Overwrites the running total stored a few lines earlier. All phase times are set again
        // from the stamps, so the closing lines and the summary use one consistent set.
        putdinf(t, KVR_DINF_BI_TIME, b->end - b->start);
        putdinf(t, KVR_DINF_BI_PRIMAL_TIME, b->primalend - b->primalstart);
        putdinf(t, KVR_DINF_BI_DUAL_TIME, b->dualend - b->dualstart);
        putdinf(t, KVR_DINF_BI_CLEAN_TIME, b->cleanend - b->cleanstart);
        putdinf(t, KVR_DINF_BI_CLEAN_PRIMAL_TIME, b->cleanprimalend - b->cleanprimalstart);
        putdinf(t, KVR_DINF_BI_CLEAN_DUAL_TIME, b->cleandualend - b->cleandualstart);
        putdstat(t, KVR_DINF_PRIVATE_BI_CRASH_TIME, b->crashtime);
        break;
      case KOVRALOG_EV_END_CRASH:
        putdstat(t, KVR_DINF_PRIVATE_BI_CRASH_TIME, b->crashtime);
        break;
      default:
        break;
    }
  }
  return kovralog_optimizerprogress(t, event, nullptr);
}

// ---------------------------------------------------------------- optimizer summary

KVRrescode_enum KVR_optimizersummary(kvrtask_t task) {
  // Prints a summary from the items as they stand and computes nothing itself. It can be called
  // after an optimization has ended, and it shows for each stage whatever was stored last.
  if (!task) return KVR_RES_ERR_NULL_TASK;
  kvrtaskt *t = task;
  // Zero-initialized, so a field that is not assigned below is zero or null when the message
  // function reads it.
  msgtxt_summary s = {};
  s.cj = 0;
  s.cw = 8;
  s.tj = 0;
  s.tw = 8;
  s.tp = 2;
  s.optimizer = "";
  s.optimizertime = dinf(t, KVR_DINF_OPTIMIZER_TIME);
  s.intpntiter = iinf(t, KVR_IINF_INTPNT_ITER);
  s.intpnttime = dinf(t, KVR_DINF_INTPNT_TIME);
  s.bi = "";
  s.bitime = dinf(t, KVR_DINF_BI_TIME);
  s.biprimaliter = liinf(t, KVR_LIINF_BI_PRIMAL_ITER);
  s.biprimaltime = dinf(t, KVR_DINF_BI_PRIMAL_TIME);
  s.bidualiter = liinf(t, KVR_LIINF_BI_DUAL_ITER);
  s.bidualtime = dinf(t, KVR_DINF_BI_DUAL_TIME);
  s.bicleanprimaliter = liinf(t, KVR_LIINF_BI_CLEAN_PRIMAL_ITER);
  s.bicleanprimaltime = dinf(t, KVR_DINF_BI_CLEAN_PRIMAL_TIME);
  s.bicleandualiter = liinf(t, KVR_LIINF_BI_CLEAN_DUAL_ITER);
  s.bicleandualtime = dinf(t, KVR_DINF_BI_CLEAN_DUAL_TIME);
  s.simplex = "";
  s.simplextime = dinf(t, KVR_DINF_SIM_TIME);
  s.primalsimplexiter = iinf(t, KVR_IINF_SIM_PRIMAL_ITER);
  s.primalsimplextime = dinf(t, KVR_DINF_SIM_PRIMAL_TIME);
  s.dualsimplexiter = iinf(t, KVR_IINF_SIM_DUAL_ITER);
  s.dualsimplextime = dinf(t, KVR_DINF_SIM_DUAL_TIME);
  s.mionumrelax = iinf(t, KVR_IINF_MIO_NUM_RELAX);
  s.miotime = dinf(t, KVR_DINF_MIO_TIME);
  msgtxt_optimizersummary(t, &s);
  return KVR_RES_OK;
}
