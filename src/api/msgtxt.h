// Fixed log messages of a task. Each operation holds its text, prints it on the
// task's message stream (and so on its log stream) when KVR_IPAR_LOG is
// positive and its topic parameter reaches the message's threshold, and
// formats it with the values passed, in the order of the text: the integers of
// a brace conversion come first, in the order of its letters (j alignment 0
// left, 1 centred, 2 right; w width; p digits after the point), then the
// value they shape. Every operation answers KVR_RES_OK, printed or not;
// callers need not act on the result.
#ifndef KOVRA_API_MSGTXT_H
#define KOVRA_API_MSGTXT_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;

// Phase lines. Times come as (j, w, p, seconds), or (j, p, seconds) for files.
KVRrescode_enum msgtxt_optimizerstarted(kvrtaskt *task);
KVRrescode_enum msgtxt_optimizerterminated(kvrtaskt *task, int32_t j, int32_t w, int32_t p,
                                           double time);
KVRrescode_enum msgtxt_qcqoreformstarted(kvrtaskt *task);
KVRrescode_enum msgtxt_qcqoreformterminated(kvrtaskt *task, int32_t j, int32_t w, int32_t p,
                                            double time);
KVRrescode_enum msgtxt_toconicstarted(kvrtaskt *task);
KVRrescode_enum msgtxt_toconicterminated(kvrtaskt *task, int32_t j, int32_t w, int32_t p,
                                         double time);
// Topic KVR_IPAR_LOG_PRESOLVE.
KVRrescode_enum msgtxt_presolvestarted(kvrtaskt *task);
KVRrescode_enum msgtxt_presolveterminated(kvrtaskt *task, int32_t j, int32_t w, int32_t p,
                                          double time);
// Topic KVR_IPAR_LOG_BI.
KVRrescode_enum msgtxt_reoptstarted(kvrtaskt *task);
KVRrescode_enum msgtxt_reoptterminated(kvrtaskt *task, int32_t j, int32_t w, int32_t p,
                                       double time);
KVRrescode_enum msgtxt_primalreoptstarted(kvrtaskt *task);
KVRrescode_enum msgtxt_primalreoptterminated(kvrtaskt *task, int32_t j, int32_t w, int32_t p,
                                             double time);
KVRrescode_enum msgtxt_dualreoptstarted(kvrtaskt *task);
KVRrescode_enum msgtxt_dualreoptterminated(kvrtaskt *task, int32_t j, int32_t w, int32_t p,
                                           double time);
// Topic KVR_IPAR_LOG_FEAS_REPAIR.
KVRrescode_enum msgtxt_primalrepairstarted(kvrtaskt *task);
KVRrescode_enum msgtxt_primalrepairterminated(kvrtaskt *task);
// Topic KVR_IPAR_LOG_FILE.
KVRrescode_enum msgtxt_readstarted(kvrtaskt *task);
KVRrescode_enum msgtxt_readterminated(kvrtaskt *task, int32_t j, int32_t p, double time);
KVRrescode_enum msgtxt_writestarted(kvrtaskt *task);
KVRrescode_enum msgtxt_writeterminated(kvrtaskt *task, int32_t j, int32_t p, double time);

// "Open file '%s'\n", topic KVR_IPAR_LOG_FILE.
KVRrescode_enum msgtxt_openfile(kvrtaskt *task, const char *name);
// Line and position of a syntax error in a file; no topic.
KVRrescode_enum msgtxt_errorposition(kvrtaskt *task, int64_t line, int64_t pos);

// Capacity growth from old to new, topic KVR_IPAR_LOG_EXPAND.
KVRrescode_enum msgtxt_expandmaxnumvar(kvrtaskt *task, int64_t from, int64_t to);
KVRrescode_enum msgtxt_expandmaxnumbarvar(kvrtaskt *task, int64_t from, int64_t to);
KVRrescode_enum msgtxt_expandmaxnumcon(kvrtaskt *task, int64_t from, int64_t to);
KVRrescode_enum msgtxt_expandmaxnumcone(kvrtaskt *task, int64_t from, int64_t to);
KVRrescode_enum msgtxt_expandmaxnumanz(kvrtaskt *task, int64_t from, int64_t to);

// Problem sizes of the optimizer's problem; no topic.
KVRrescode_enum msgtxt_optimizercons(kvrtaskt *task, int32_t j, int32_t w, int32_t numcon);
KVRrescode_enum msgtxt_optimizercones(kvrtaskt *task, int32_t j, int32_t w, int32_t numcone);
KVRrescode_enum msgtxt_optimizerscalarvars(kvrtaskt *task, int32_t j1, int32_t w1,
                                           int32_t numvar, int32_t j2, int32_t w2,
                                           int32_t numconic);
KVRrescode_enum msgtxt_optimizersdvars(kvrtaskt *task, int32_t j1, int32_t w1,
                                       int32_t numbarvar, int32_t j2, int32_t w2,
                                       int64_t scalarized);

// A text field (j, w, text) and a double field (j, w, p, value) of the
// iteration logs.
struct msgtxt_title {
  int32_t j, w;
  const char *text;
};
struct msgtxt_value {
  int32_t j, w, p;
  double value;
};

// Interior-point log, topic KVR_IPAR_LOG_INTPNT: the header of nine titles and
// a line of the iteration (j, w, number), seven measures and the time.
KVRrescode_enum msgtxt_intpntheader(kvrtaskt *task, const msgtxt_title titles[9]);
KVRrescode_enum msgtxt_intpntline(kvrtaskt *task, int32_t j, int32_t w, int64_t iter,
                                  const msgtxt_value measures[7], msgtxt_value time);

// Basis identification and simplex reoptimization, topic KVR_IPAR_LOG_BI.
KVRrescode_enum msgtxt_biprimalline(kvrtaskt *task, int32_t j1, int32_t w1, int64_t iter,
                                    int32_t j2, int32_t w2, int32_t p2, double time);
KVRrescode_enum msgtxt_bidualline(kvrtaskt *task, int32_t j1, int32_t w1, int64_t iter,
                                  int32_t j2, int32_t w2, int32_t p2, double time);
// Six titles with width and a last one (the time) placed by j alone.
KVRrescode_enum msgtxt_reoptheader(kvrtaskt *task, const msgtxt_title titles[6], int32_t jlast,
                                   const char *last);
KVRrescode_enum msgtxt_reoptiter(kvrtaskt *task, int32_t j1, int32_t w1, int64_t iter,
                                 int32_t j2, int32_t w2, int32_t p2, double degpercent);
KVRrescode_enum msgtxt_reoptfeas(kvrtaskt *task, int32_t j, int32_t w, int32_t p, double value);
KVRrescode_enum msgtxt_reoptfeasna(kvrtaskt *task, int32_t j, int32_t w, const char *text);
KVRrescode_enum msgtxt_reoptobj(kvrtaskt *task, int32_t j, int32_t w, int32_t p, double value);
KVRrescode_enum msgtxt_reoptobjna(kvrtaskt *task, int32_t j, int32_t w, const char *text);
KVRrescode_enum msgtxt_reopttime(kvrtaskt *task, int32_t j, int32_t w, int32_t p, double time);

// Simplex log, topic KVR_IPAR_LOG_SIM.
KVRrescode_enum msgtxt_simheader(kvrtaskt *task, const msgtxt_title titles[6]);
KVRrescode_enum msgtxt_simiter(kvrtaskt *task, int32_t j, int32_t w, int64_t iter);
KVRrescode_enum msgtxt_simvalue(kvrtaskt *task, int32_t j, int32_t w, int32_t p, double value);
KVRrescode_enum msgtxt_simvaluena(kvrtaskt *task, int32_t j, int32_t w, const char *text);
KVRrescode_enum msgtxt_simtime(kvrtaskt *task, int32_t j, int32_t w, int32_t p, double time);

// Primal feasibility repair, topic KVR_IPAR_LOG_FEAS_REPAIR: the penalty
// objective and the bound changes print from level 2 on, "Repairing bounds."
// from level 1 on. A bound change takes (p, old bound, name, index, p, change).
KVRrescode_enum msgtxt_penaltyobjective(kvrtaskt *task, int32_t p, double value);
KVRrescode_enum msgtxt_repairingbounds(kvrtaskt *task);
KVRrescode_enum msgtxt_repairconfx(kvrtaskt *task, int32_t p1, double bound, const char *name,
                                   int32_t index, int32_t p2, double change);
KVRrescode_enum msgtxt_repairconlo(kvrtaskt *task, int32_t p1, double bound, const char *name,
                                   int32_t index, int32_t p2, double change);
KVRrescode_enum msgtxt_repairconup(kvrtaskt *task, int32_t p1, double bound, const char *name,
                                   int32_t index, int32_t p2, double change);
KVRrescode_enum msgtxt_repairvarfx(kvrtaskt *task, int32_t p1, double bound, const char *name,
                                   int32_t index, int32_t p2, double change);
KVRrescode_enum msgtxt_repairvarlo(kvrtaskt *task, int32_t p1, double bound, const char *name,
                                   int32_t index, int32_t p2, double change);
KVRrescode_enum msgtxt_repairvarup(kvrtaskt *task, int32_t p1, double bound, const char *name,
                                   int32_t index, int32_t p2, double change);

// Texts held for the quadratic reformulation, presolve and simplex logs.
KVRrescode_enum msgtxt_maxdiagperturbation(kvrtaskt *task, int32_t j, int32_t w, int32_t p,
                                           double value);
KVRrescode_enum msgtxt_worstcholdiagscaling(kvrtaskt *task, int32_t j, int32_t w, int32_t p,
                                            double value);
KVRrescode_enum msgtxt_worstcholcolscaling(kvrtaskt *task, int32_t j, int32_t w, int32_t p,
                                           double value);
// Topic KVR_IPAR_LOG_PRESOLVE.
KVRrescode_enum msgtxt_presolvestksize(kvrtaskt *task, int64_t kilobytes);
// Topic KVR_IPAR_LOG_SIM: iteration, four measures and the time on one line.
KVRrescode_enum msgtxt_simline(kvrtaskt *task, int32_t j, int32_t w, int64_t iter,
                               const msgtxt_value measures[4], msgtxt_value time);
KVRrescode_enum msgtxt_readdata(kvrtaskt *task);

// The optimizer summary (no topic): counts and texts are placed with (cj, cw),
// times with (tj, tw, tp).
struct msgtxt_summary {
  int32_t cj, cw;
  int32_t tj, tw, tp;
  const char *optimizer;
  double optimizertime;
  int32_t intpntiter;
  double intpnttime;
  const char *bi;
  double bitime;
  int64_t biprimaliter;
  double biprimaltime;
  int64_t bidualiter;
  double bidualtime;
  int64_t bicleanprimaliter;
  double bicleanprimaltime;
  int64_t bicleandualiter;
  double bicleandualtime;
  const char *simplex;
  double simplextime;
  int32_t primalsimplexiter;
  double primalsimplextime;
  int32_t dualsimplexiter;
  double dualsimplextime;
  int64_t mionumrelax;
  double miotime;
};
KVRrescode_enum msgtxt_optimizersummary(kvrtaskt *task, const msgtxt_summary *s);

#endif  // KOVRA_API_MSGTXT_H
