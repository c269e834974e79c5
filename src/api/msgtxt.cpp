#include "api/msgtxt.h"

#include "api/kovra.h"

namespace {

constexpr int32_t kNoTopic = -1;

// KVR_IPAR_LOG positive and the topic parameter, if any, at its threshold.
bool due(const kvrtaskt *task, int32_t topic, int32_t threshold) {
  if (kovraparam_getintvalue(task, KVR_IPAR_LOG) <= 0) return false;
  return topic == kNoTopic || kovraparam_getintvalue(task, topic) >= threshold;
}

template <typename... V>
KVRrescode_enum put(kvrtaskt *task, int32_t topic, int32_t threshold, const char *format,
                    V... values) {
  if (!due(task, topic, threshold)) return KVR_RES_OK;
  return static_cast<KVRrescode_enum>(
      msgstreams_printftask(task, KVR_STREAM_MSG, format, values...));
}

template <typename... V>
KVRrescode_enum put(kvrtaskt *task, int32_t topic, const char *format, V... values) {
  return put(task, topic, 1, format, values...);
}

}  // namespace

// ---------------------------------------------------------------- phases

KVRrescode_enum msgtxt_optimizerstarted(kvrtaskt *task) {
  return put(task, kNoTopic, "Optimizer started.\n");
}

KVRrescode_enum msgtxt_optimizerterminated(kvrtaskt *task, int32_t j, int32_t w, int32_t p,
                                           double time) {
  return put(task, kNoTopic, "Optimizer terminated. Time: %{jwp}f\n\n", j, w, p, time);
}

KVRrescode_enum msgtxt_qcqoreformstarted(kvrtaskt *task) {
  return put(task, kNoTopic, "Quadratic to conic reformulation started.\n");
}

KVRrescode_enum msgtxt_qcqoreformterminated(kvrtaskt *task, int32_t j, int32_t w, int32_t p,
                                            double time) {
  return put(task, kNoTopic, "Quadratic to conic reformulation terminated. Time: %{jwp}f\n", j,
             w, p, time);
}

KVRrescode_enum msgtxt_toconicstarted(kvrtaskt *task) {
  return put(task, kNoTopic, "Conic reformulation started.\n");
}

KVRrescode_enum msgtxt_toconicterminated(kvrtaskt *task, int32_t j, int32_t w, int32_t p,
                                         double time) {
  return put(task, kNoTopic, "Conic reformulation terminated. Time: %{jwp}f\n", j, w, p, time);
}

KVRrescode_enum msgtxt_presolvestarted(kvrtaskt *task) {
  return put(task, KVR_IPAR_LOG_PRESOLVE, "Presolve started.\n");
}

KVRrescode_enum msgtxt_presolveterminated(kvrtaskt *task, int32_t j, int32_t w, int32_t p,
                                          double time) {
  return put(task, KVR_IPAR_LOG_PRESOLVE, "Presolve terminated. Time: %{jwp}f\n", j, w, p, time);
}

KVRrescode_enum msgtxt_reoptstarted(kvrtaskt *task) {
  return put(task, KVR_IPAR_LOG_BI, "Simplex reoptimization started.\n");
}

KVRrescode_enum msgtxt_reoptterminated(kvrtaskt *task, int32_t j, int32_t w, int32_t p,
                                       double time) {
  return put(task, KVR_IPAR_LOG_BI, "Simplex reoptimization terminated. Time: %{jwp}f\n", j, w, p,
             time);
}

KVRrescode_enum msgtxt_primalreoptstarted(kvrtaskt *task) {
  return put(task, KVR_IPAR_LOG_BI, "Primal simplex reoptimization started.\n");
}

KVRrescode_enum msgtxt_primalreoptterminated(kvrtaskt *task, int32_t j, int32_t w, int32_t p,
                                             double time) {
  return put(task, KVR_IPAR_LOG_BI, "Primal simplex reoptimization terminated. Time: %{jwp}f\n",
             j, w, p, time);
}

KVRrescode_enum msgtxt_dualreoptstarted(kvrtaskt *task) {
  return put(task, KVR_IPAR_LOG_BI, "Dual simplex reoptimization started.\n");
}

KVRrescode_enum msgtxt_dualreoptterminated(kvrtaskt *task, int32_t j, int32_t w, int32_t p,
                                           double time) {
  return put(task, KVR_IPAR_LOG_BI, "Dual simplex reoptimization terminated. Time: %{jwp}f\n", j,
             w, p, time);
}

KVRrescode_enum msgtxt_primalrepairstarted(kvrtaskt *task) {
  return put(task, KVR_IPAR_LOG_FEAS_REPAIR, "Primal feasibility repair started.\n");
}

KVRrescode_enum msgtxt_primalrepairterminated(kvrtaskt *task) {
  return put(task, KVR_IPAR_LOG_FEAS_REPAIR, "Primal feasibility repair terminated.\n");
}

KVRrescode_enum msgtxt_readstarted(kvrtaskt *task) {
  return put(task, KVR_IPAR_LOG_FILE, "Reading started.\n");
}

KVRrescode_enum msgtxt_readterminated(kvrtaskt *task, int32_t j, int32_t p, double time) {
  return put(task, KVR_IPAR_LOG_FILE, "Reading terminated. Time: %{jp}f\n", j, p, time);
}

KVRrescode_enum msgtxt_writestarted(kvrtaskt *task) {
  return put(task, KVR_IPAR_LOG_FILE, "Writing started.\n");
}

KVRrescode_enum msgtxt_writeterminated(kvrtaskt *task, int32_t j, int32_t p, double time) {
  return put(task, KVR_IPAR_LOG_FILE, "Writing terminated. Time: %{jp}f\n", j, p, time);
}

// ---------------------------------------------------------------- files

KVRrescode_enum msgtxt_openfile(kvrtaskt *task, const char *name) {
  return put(task, KVR_IPAR_LOG_FILE, "Open file '%s'\n", name);
}

KVRrescode_enum msgtxt_errorposition(kvrtaskt *task, int64_t line, int64_t pos) {
  return put(task, kNoTopic, "The error occurred at (#line,pos): %l,%l\n", line, pos);
}

// ---------------------------------------------------------------- capacities

KVRrescode_enum msgtxt_expandmaxnumvar(kvrtaskt *task, int64_t from, int64_t to) {
  return put(task, KVR_IPAR_LOG_EXPAND, "Expanding the maximum number of variables from %l to %l.\n",
             from, to);
}

KVRrescode_enum msgtxt_expandmaxnumbarvar(kvrtaskt *task, int64_t from, int64_t to) {
  return put(task, KVR_IPAR_LOG_EXPAND,
             "Expanding the maximum number of symmetric matrix variables from %l to %l.\n", from,
             to);
}

KVRrescode_enum msgtxt_expandmaxnumcon(kvrtaskt *task, int64_t from, int64_t to) {
  return put(task, KVR_IPAR_LOG_EXPAND,
             "Expanding the maximum number of constraints from %l to %l.\n", from, to);
}

KVRrescode_enum msgtxt_expandmaxnumcone(kvrtaskt *task, int64_t from, int64_t to) {
  return put(task, KVR_IPAR_LOG_EXPAND, "Expanding the maximum number of cones from %l to %l.\n",
             from, to);
}

KVRrescode_enum msgtxt_expandmaxnumanz(kvrtaskt *task, int64_t from, int64_t to) {
  return put(task, KVR_IPAR_LOG_EXPAND,
             "Expanding the maximum number of A nonzeros from %l to %l.\n", from, to);
}

// ---------------------------------------------------------------- problem sizes

KVRrescode_enum msgtxt_optimizercons(kvrtaskt *task, int32_t j, int32_t w, int32_t numcon) {
  return put(task, kNoTopic, "Optimizer  - Constraints            : %{jw}i\n", j, w, numcon);
}

KVRrescode_enum msgtxt_optimizercones(kvrtaskt *task, int32_t j, int32_t w, int32_t numcone) {
  return put(task, kNoTopic, "Optimizer  - Cones                  : %{jw}i\n", j, w, numcone);
}

KVRrescode_enum msgtxt_optimizerscalarvars(kvrtaskt *task, int32_t j1, int32_t w1,
                                           int32_t numvar, int32_t j2, int32_t w2,
                                           int32_t numconic) {
  return put(task, kNoTopic,
             "Optimizer  - Scalar variables       : %{jw}i  conic                  : %{jw}i\n", j1,
             w1, numvar, j2, w2, numconic);
}

KVRrescode_enum msgtxt_optimizersdvars(kvrtaskt *task, int32_t j1, int32_t w1,
                                       int32_t numbarvar, int32_t j2, int32_t w2,
                                       int64_t scalarized) {
  return put(task, kNoTopic,
             "Optimizer  - Semi-definite variables: %{jw}i  scalarized             : %{jw}l\n", j1,
             w1, numbarvar, j2, w2, scalarized);
}

// ---------------------------------------------------------------- iteration logs

KVRrescode_enum msgtxt_intpntheader(kvrtaskt *task, const msgtxt_title t[9]) {
  return put(task, KVR_IPAR_LOG_INTPNT,
             "%{jw}s %{jw}s %{jw}s %{jw}s %{jw}s %{jw}s %{jw}s %{jw}s %{jw}s\n", t[0].j, t[0].w,
             t[0].text, t[1].j, t[1].w, t[1].text, t[2].j, t[2].w, t[2].text, t[3].j, t[3].w,
             t[3].text, t[4].j, t[4].w, t[4].text, t[5].j, t[5].w, t[5].text, t[6].j, t[6].w,
             t[6].text, t[7].j, t[7].w, t[7].text, t[8].j, t[8].w, t[8].text);
}

KVRrescode_enum msgtxt_intpntline(kvrtaskt *task, int32_t j, int32_t w, int64_t iter,
                                  const msgtxt_value m[7], msgtxt_value t) {
  return put(task, KVR_IPAR_LOG_INTPNT,
             "%{jw}l %{jwp}e %{jwp}e %{jwp}e %{jwp}e %{jwp}e %{jwp}e %{jwp}e %{jwp}f\n", j, w, iter,
             m[0].j, m[0].w, m[0].p, m[0].value, m[1].j, m[1].w, m[1].p, m[1].value, m[2].j,
             m[2].w, m[2].p, m[2].value, m[3].j, m[3].w, m[3].p, m[3].value, m[4].j, m[4].w,
             m[4].p, m[4].value, m[5].j, m[5].w, m[5].p, m[5].value, m[6].j, m[6].w, m[6].p,
             m[6].value, t.j, t.w, t.p, t.value);
}

KVRrescode_enum msgtxt_biprimalline(kvrtaskt *task, int32_t j1, int32_t w1, int64_t iter,
                                    int32_t j2, int32_t w2, int32_t p2, double time) {
  return put(task, KVR_IPAR_LOG_BI, "%{jw}l  %{jwp}f\n", j1, w1, iter, j2, w2, p2, time);
}

KVRrescode_enum msgtxt_bidualline(kvrtaskt *task, int32_t j1, int32_t w1, int64_t iter,
                                  int32_t j2, int32_t w2, int32_t p2, double time) {
  return put(task, KVR_IPAR_LOG_BI, "%{jw}l  %{jwp}f\n", j1, w1, iter, j2, w2, p2, time);
}

KVRrescode_enum msgtxt_reoptheader(kvrtaskt *task, const msgtxt_title t[6], int32_t jlast,
                                   const char *last) {
  return put(task, KVR_IPAR_LOG_BI, "%{jw}s  %{jw}s  %{jw}s  %{jw}s  %{jw}s  %{jw}s  %{j}s\n",
             t[0].j, t[0].w, t[0].text, t[1].j, t[1].w, t[1].text, t[2].j, t[2].w, t[2].text,
             t[3].j, t[3].w, t[3].text, t[4].j, t[4].w, t[4].text, t[5].j, t[5].w, t[5].text,
             jlast, last);
}

KVRrescode_enum msgtxt_reoptiter(kvrtaskt *task, int32_t j1, int32_t w1, int64_t iter,
                                 int32_t j2, int32_t w2, int32_t p2, double degpercent) {
  return put(task, KVR_IPAR_LOG_BI, "%{jw}l  %{jwp}f", j1, w1, iter, j2, w2, p2, degpercent);
}

KVRrescode_enum msgtxt_reoptfeas(kvrtaskt *task, int32_t j, int32_t w, int32_t p, double value) {
  return put(task, KVR_IPAR_LOG_BI, "  %{jwp}e", j, w, p, value);
}

KVRrescode_enum msgtxt_reoptfeasna(kvrtaskt *task, int32_t j, int32_t w, const char *text) {
  return put(task, KVR_IPAR_LOG_BI, "  %{jw}s", j, w, text);
}

KVRrescode_enum msgtxt_reoptobj(kvrtaskt *task, int32_t j, int32_t w, int32_t p, double value) {
  return put(task, KVR_IPAR_LOG_BI, "  %{jwp}e", j, w, p, value);
}

KVRrescode_enum msgtxt_reoptobjna(kvrtaskt *task, int32_t j, int32_t w, const char *text) {
  return put(task, KVR_IPAR_LOG_BI, "  %{jw}s", j, w, text);
}

KVRrescode_enum msgtxt_reopttime(kvrtaskt *task, int32_t j, int32_t w, int32_t p, double time) {
  return put(task, KVR_IPAR_LOG_BI, "  %{jwp}f\n", j, w, p, time);
}

KVRrescode_enum msgtxt_simheader(kvrtaskt *task, const msgtxt_title t[6]) {
  return put(task, KVR_IPAR_LOG_SIM, "%{jw}s %{jw}s %{jw}s %{jw}s %{jw}s %{jw}s\n", t[0].j,
             t[0].w, t[0].text, t[1].j, t[1].w, t[1].text, t[2].j, t[2].w, t[2].text, t[3].j,
             t[3].w, t[3].text, t[4].j, t[4].w, t[4].text, t[5].j, t[5].w, t[5].text);
}

KVRrescode_enum msgtxt_simiter(kvrtaskt *task, int32_t j, int32_t w, int64_t iter) {
  return put(task, KVR_IPAR_LOG_SIM, "%{jw}l", j, w, iter);
}

KVRrescode_enum msgtxt_simvalue(kvrtaskt *task, int32_t j, int32_t w, int32_t p, double value) {
  return put(task, KVR_IPAR_LOG_SIM, " %{jwp}e", j, w, p, value);
}

KVRrescode_enum msgtxt_simvaluena(kvrtaskt *task, int32_t j, int32_t w, const char *text) {
  return put(task, KVR_IPAR_LOG_SIM, " %{jw}s", j, w, text);
}

KVRrescode_enum msgtxt_simtime(kvrtaskt *task, int32_t j, int32_t w, int32_t p, double time) {
  return put(task, KVR_IPAR_LOG_SIM, " %{jwp}f\n", j, w, p, time);
}

// ---------------------------------------------------------------- feasibility repair

KVRrescode_enum msgtxt_penaltyobjective(kvrtaskt *task, int32_t p, double value) {
  return put(task, KVR_IPAR_LOG_FEAS_REPAIR, 2,
             "Optimal objective value of the penalty problem: %{p}e\n", p, value);
}

KVRrescode_enum msgtxt_repairingbounds(kvrtaskt *task) {
  return put(task, KVR_IPAR_LOG_FEAS_REPAIR, "\nRepairing bounds.\n");
}

KVRrescode_enum msgtxt_repairconfx(kvrtaskt *task, int32_t p1, double bound, const char *name,
                                   int32_t index, int32_t p2, double change) {
  return put(task, KVR_IPAR_LOG_FEAS_REPAIR, 2,
             "Changing the bound %{p}e on equality constraint '%s' (%i) with %{p}e.\n", p1, bound,
             name, index, p2, change);
}

KVRrescode_enum msgtxt_repairconlo(kvrtaskt *task, int32_t p1, double bound, const char *name,
                                   int32_t index, int32_t p2, double change) {
  return put(task, KVR_IPAR_LOG_FEAS_REPAIR, 2,
             "Decreasing the lower bound %{p}e on constraint '%s' (%i) with %{p}e.\n", p1, bound,
             name, index, p2, change);
}

KVRrescode_enum msgtxt_repairconup(kvrtaskt *task, int32_t p1, double bound, const char *name,
                                   int32_t index, int32_t p2, double change) {
  return put(task, KVR_IPAR_LOG_FEAS_REPAIR, 2,
             "Increasing the upper bound %{p}e on constraint '%s' (%i) with %{p}e.\n", p1, bound,
             name, index, p2, change);
}

KVRrescode_enum msgtxt_repairvarfx(kvrtaskt *task, int32_t p1, double bound, const char *name,
                                   int32_t index, int32_t p2, double change) {
  return put(task, KVR_IPAR_LOG_FEAS_REPAIR, 2,
             "Changing the bound %{p}e on the fixed variable '%s' (%i) with %{p}e.\n", p1, bound,
             name, index, p2, change);
}

KVRrescode_enum msgtxt_repairvarlo(kvrtaskt *task, int32_t p1, double bound, const char *name,
                                   int32_t index, int32_t p2, double change) {
  return put(task, KVR_IPAR_LOG_FEAS_REPAIR, 2,
             "Decreasing the lower bound %{p}e on variable '%s' (%i) with %{p}e.\n", p1, bound,
             name, index, p2, change);
}

KVRrescode_enum msgtxt_repairvarup(kvrtaskt *task, int32_t p1, double bound, const char *name,
                                   int32_t index, int32_t p2, double change) {
  return put(task, KVR_IPAR_LOG_FEAS_REPAIR, 2,
             "Increasing the upper bound %{p}e on variable '%s' (%i) with %{p}e.\n", p1, bound,
             name, index, p2, change);
}

// ---------------------------------------------------------------- held texts

KVRrescode_enum msgtxt_maxdiagperturbation(kvrtaskt *task, int32_t j, int32_t w, int32_t p,
                                           double value) {
  return put(task, kNoTopic, "Maximum diagonal perturbation: %{jwp}e\n", j, w, p, value);
}

KVRrescode_enum msgtxt_worstcholdiagscaling(kvrtaskt *task, int32_t j, int32_t w, int32_t p,
                                            double value) {
  return put(task, kNoTopic, "Worst Cholesky diagonal scaling: %{jwp}e\n", j, w, p, value);
}

KVRrescode_enum msgtxt_worstcholcolscaling(kvrtaskt *task, int32_t j, int32_t w, int32_t p,
                                           double value) {
  return put(task, kNoTopic, "Worst Cholesky column scaling: %{jwp}e\n", j, w, p, value);
}

KVRrescode_enum msgtxt_presolvestksize(kvrtaskt *task, int64_t kilobytes) {
  return put(task, KVR_IPAR_LOG_PRESOLVE, "Presolve   - Stk. size (kb) : %l\n", kilobytes);
}

KVRrescode_enum msgtxt_simline(kvrtaskt *task, int32_t j, int32_t w, int64_t iter,
                               const msgtxt_value m[4], msgtxt_value t) {
  return put(task, KVR_IPAR_LOG_SIM, "%{jw}l %{jwp}e %{jwp}e %{jwp}e %{jwp}e %{jwp}f\n", j, w,
             iter, m[0].j, m[0].w, m[0].p, m[0].value, m[1].j, m[1].w, m[1].p, m[1].value, m[2].j,
             m[2].w, m[2].p, m[2].value, m[3].j, m[3].w, m[3].p, m[3].value, t.j, t.w, t.p,
             t.value);
}

KVRrescode_enum msgtxt_readdata(kvrtaskt *task) { return put(task, kNoTopic, "Read data.\n"); }

// ---------------------------------------------------------------- summary

KVRrescode_enum msgtxt_optimizersummary(kvrtaskt *task, const msgtxt_summary *s) {
  if (!due(task, kNoTopic, 1)) return KVR_RES_OK;
  const int32_t cj = s->cj, cw = s->cw, tj = s->tj, tw = s->tw, tp = s->tp;
  auto text = [&](const char *format, const char *value, double time) {
    msgstreams_printftask(task, KVR_STREAM_MSG, format, cj, cw, value ? value : "", tj, tw, tp,
                          time);
  };
  auto i32 = [&](const char *format, int32_t value, double time) {
    msgstreams_printftask(task, KVR_STREAM_MSG, format, cj, cw, value, tj, tw, tp, time);
  };
  auto i64 = [&](const char *format, int64_t value, double time) {
    msgstreams_printftask(task, KVR_STREAM_MSG, format, cj, cw, value, tj, tw, tp, time);
  };
  msgstreams_printftask(task, KVR_STREAM_MSG, "Optimizer summary\n");
  text("  Optimizer                 -              %{jw}s  time: %{jwp}f\n", s->optimizer,
       s->optimizertime);
  i32("    Interior-point          - iterations : %{jw}i  time: %{jwp}f\n", s->intpntiter,
      s->intpnttime);
  text("      Basis identification  -              %{jw}s  time: %{jwp}f\n", s->bi, s->bitime);
  i64("        Primal              - iterations : %{jw}l  time: %{jwp}f\n", s->biprimaliter,
      s->biprimaltime);
  i64("        Dual                - iterations : %{jw}l  time: %{jwp}f\n", s->bidualiter,
      s->bidualtime);
  i64("        Clean primal        - iterations : %{jw}l  time: %{jwp}f\n", s->bicleanprimaliter,
      s->bicleanprimaltime);
  i64("        Clean dual          - iterations : %{jw}l  time: %{jwp}f\n", s->bicleandualiter,
      s->bicleandualtime);
  text("    Simplex                 -              %{jw}s  time: %{jwp}f\n", s->simplex,
       s->simplextime);
  i32("      Primal simplex        - iterations : %{jw}i  time: %{jwp}f\n", s->primalsimplexiter,
      s->primalsimplextime);
  i32("      Dual simplex          - iterations : %{jw}i  time: %{jwp}f\n", s->dualsimplexiter,
      s->dualsimplextime);
  i64("    Mixed integer           - relaxations: %{jw}l  time: %{jwp}f\n", s->mionumrelax,
      s->miotime);
  return static_cast<KVRrescode_enum>(msgstreams_printftask(task, KVR_STREAM_MSG, "\n"));
}
