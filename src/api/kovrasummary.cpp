/*
 * Builds readable reports as text and sends them to message streams: a version banner for an
 * environment, and for a task its parameters, a summary of the data read and summaries of its
 * solutions. Text is put together with appendf; task reports leave through totask, while the
 * banner is written straight to the environment's streams. KVR_solutionsummary walks the defined
 * solutions and calls KVR_onesolutionsummary, which gets its figures from kovrasummary_measure.
 * The read and solution summaries return OK without output when the log parameter is zero.
 */
#include "api/kovrasummary.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "api/kovra.h"
#include "api/kovraacc.h"
#include "api/kovradat.h"
#include "api/kovradjc.h"
#include "api/kovraenv.h"
#include "api/kovrainfo.h"
#include "api/kovraparam.h"
#include "api/kovrasol.h"
#include "api/kovrasys.h"
#include "api/msgstreams.h"
#include "api/paramtable.h"
#include "cpub/sysenv.h"

namespace {

// printf into the end of a text.
__attribute__((format(printf, 2, 3))) void appendf(std::string &text, const char *format, ...) {
  va_list args;
  va_start(args, format);
  char small[256];
  // The first vsnprintf uses up args, so a second pass over the same arguments needs its own copy,
  // taken beforehand.
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  // vsnprintf returns the full length without the terminating NUL, even when it had to cut the
  // text. A result of 255 still fits the 256 bytes, while 256 does not and takes the second pass.
  // A negative result, an encoding error, appends nothing.
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    text.append(small, static_cast<size_t>(n));
  } else if (n > 0) {
    const size_t old = text.size();
    // The extra byte is room for the NUL that vsnprintf writes; the second resize drops it again,
    // so the string grows by exactly n characters.
    text.resize(old + static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data() + old, static_cast<size_t>(n) + 1, format, again);
    text.resize(old + static_cast<size_t>(n));
  }
  va_end(again);
  va_end(args);
}

void totask(kvrtaskt *task, int32_t stream, const std::string &text) {
  // With the output flag off the text is dropped silently, and callers still return their normal
  // code.
  if (task->outputflag) msgstreams_write(&task->streams, stream, text.c_str());
}

// Tells whether a parameter's minimum is in force under its check kind. When it is not,
// KVR_printparam shows NONE in place of the table's number.
bool haslower(int32_t check) {
  return check == PARAMTABLE_CHECK_MIN || check == PARAMTABLE_CHECK_BOTH ||
         check == PARAMTABLE_CHECK_RANGE;
}
bool hasupper(int32_t check) {
  return check == PARAMTABLE_CHECK_MAX || check == PARAMTABLE_CHECK_BOTH ||
         check == PARAMTABLE_CHECK_RANGE;
}

// Valid streams are 0 to 3. The cast turns a negative value into a large unsigned one, so -1
// becomes 4294967295 and one comparison rejects both ends.
bool badstream(int32_t whichstream) { return static_cast<uint32_t>(whichstream) > 3; }

}  // namespace

KVRrescode_enum KVR_echointro(kvrenv_t env, int32_t longformat) {
  // The call gets the address of env and may replace it, so env is used only after it has
  // succeeded.
  KVRrescode_enum r = kovraenv_defaultenv(&env);
  if (r != KVR_RES_OK) return r;
  int32_t major = 0, minor = 0, revision = 0;
  KVR_getversion(&major, &minor, &revision);
  char state[KVR_MAX_STR_LEN], date[KVR_MAX_STR_LEN];
  KVR_getbuildinfo(state, date);
  std::string text = "\n";
  if (state[0])
    appendf(text, "%s Version %d.%d.%d(%s) (Build date: %s)\n", "KOVRA", major, minor, revision,
            state, date);
  else
    appendf(text, "%s Version %d.%d.%d (Build date: %s)\n", "KOVRA", major, minor, revision, date);
  char platform[64] = "generic";
  sysenv_getplatformname(env->sys, platform);
  appendf(text, "Platform: %s\n\n", platform);
  sysenv_sysinfo *info = nullptr;
  // The library path section appears only in the long format and when the system information can
  // be fetched.
  if (longformat && sysenv_getsysinfo(env->sys, &info)) {
    appendf(text, "\nOperating system variables\n %-25s:\n", info->libpathvar);
    char *value = nullptr;
    if (sysenv_getenv(env->sys, info->libpathvar, &value) == 0 && value) {
      text += "   ";
      for (const char *p = value; *p; ++p) {
        // Each separator starts a new indented line, so with ':' the value "/a:/b" prints as /a
        // and /b on two lines. Empty entries show up as blank indented lines.
        if (*p == info->pathsep)
          text += "\n   ";
        else
          text += *p;
      }
      text += '\n';
      // The value returned by sysenv_getenv is owned here and must be released through the same
      // sysenv.
      sysenv_free(env->sys, "src/api/kovrasummary", __LINE__, value);
    }
  }
  msgstreams_write(&env->streams, KVR_STREAM_MSG, text.c_str());
  msgstreams_flushenv(env, KVR_STREAM_MSG);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_printparam(kvrtask_t task) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  const parammeta &m = task->env->params;
  std::string line;
  totask(task, KVR_STREAM_MSG, "Integer parameters\n");
  for (int32_t i = 0; i < KOVRAPARAM_NUMINT; ++i) {
    // One string serves all parameters and must be emptied each round, or every line would repeat
    // the ones before it.
    line.clear();
    appendf(line, "%-3d %-48s: %-18d", i, m.intname[i], kovraparam_getintvalue(task, i));
    if (haslower(m.intcheck[i]))
      appendf(line, "   %-18d", m.intmin[i]);
    else
      appendf(line, "   %-18s", "NONE");
    if (hasupper(m.intcheck[i]))
      appendf(line, "   %-18d", m.intmax[i]);
    else
      appendf(line, "   %-18s", "NONE");
    line += '\n';
    totask(task, KVR_STREAM_MSG, line);
  }
  totask(task, KVR_STREAM_MSG, "\nDouble parameters\n");
  for (int32_t i = 0; i < KOVRAPARAM_NUMDOU; ++i) {
    line.clear();
    appendf(line, "%-3d %-48s: %-18.8e", i, m.douname[i], kovraparam_getdouvalue(task, i));
    if (haslower(m.doucheck[i]))
      appendf(line, "   %-18.8e", m.doumin[i]);
    else
      appendf(line, "   %-18s", "NONE");
    if (hasupper(m.doucheck[i]))
      appendf(line, "   %-18.8e", m.doumax[i]);
    else
      appendf(line, "   %-18s", "NONE");
    line += '\n';
    totask(task, KVR_STREAM_MSG, line);
  }
  totask(task, KVR_STREAM_MSG, "\nString parameters\n");
  for (int32_t i = 0; i < KOVRAPARAM_NUMSTR; ++i) {
    line.clear();
    appendf(line, "%-3d %-48s: %-s\n", i, m.strname[i], kovraparam_getstrvalue(task, i));
    totask(task, KVR_STREAM_MSG, line);
  }
  return KVR_RES_OK;
}

KVRrescode_enum KVR_readsummary(kvrtask_t task, int32_t whichstream) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (badstream(whichstream)) return KVR_RES_ERR_INVALID_STREAM;
  if (kovraparam_getintvalue(task, KVR_IPAR_LOG) <= 0) return KVR_RES_OK;
  char probtype[KVR_MAX_STR_LEN];
  KVR_probtypetostr(task, kovrainfo_getiinf(task, KVR_IINF_RD_PROTYPE), probtype);
  std::string text = "\nRead summary\n";
  appendf(text, "  Type                     : %s\n", probtype);
  appendf(text, "  Objective sense          : %s\n",
          kovradat_getobjsense(task) == KVR_OBJECTIVE_SENSE_MAXIMIZE ? "maximize" : "minimize");
  appendf(text, "  Scalar variables         : %-12d\n", kovrainfo_getiinf(task, KVR_IINF_RD_NUMVAR));
  appendf(text, "  Matrix variables         : %-12d\n",
          kovrainfo_getiinf(task, KVR_IINF_RD_NUMBARVAR));
  appendf(text, "  Scalar constraints       : %-12d\n", kovrainfo_getiinf(task, KVR_IINF_RD_NUMCON));
  // The cast makes the argument match %ld whatever integer type the getter returns.
  appendf(text, "  Affine conic constraints : %-12ld\n",
          static_cast<long>(kovrainfo_getliinf(task, KVR_LIINF_RD_NUMACC)));
  appendf(text, "  Disjunctive constraints  : %-12ld\n",
          static_cast<long>(kovrainfo_getliinf(task, KVR_LIINF_RD_NUMDJC)));
  appendf(text, "  Cones                    : %-12d\n", kovrainfo_getiinf(task, KVR_IINF_RD_NUMCONE));
  appendf(text, "  Integers                 : %-12d\n",
          kovrainfo_getiinf(task, KVR_IINF_RD_NUMINTVAR));
  appendf(text, "  Time                     : %-8.1f\n",
          kovrainfo_getdinf(task, KVR_DINF_READ_DATA_TIME));
  text += '\n';
  totask(task, whichstream, text);
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- solution summaries

KVRrescode_enum kovrasummary_measure(kvrtaskt *task, int32_t whichsol, kovrasummary_measures *m) {
  *m = kovrasummary_measures{};
  // The positions are fixed by the argument order below and read by index in
  // KVR_onesolutionsummary: violations 0 to 4 are constraints, variables, matrix variables, cones
  // and affine conic constraints; the primal array adds disjunctive constraints at 5 and integers
  // at 6.
  double *pv = m->primalviol, *dv = m->dualviol, *pn = m->primalnorm, *dn = m->dualnorm;
  KVRrescode_enum r = KVR_getsolutioninfonew(task, whichsol, &m->primalobj, &pv[0], &pv[1],
                                             &pv[2], &pv[3], &pv[4], &pv[5], &pv[6], &m->dualobj,
                                             &dv[0], &dv[1], &dv[2], &dv[3], &dv[4]);
  // Each step runs only if the one before succeeded, so the first error is what the caller gets.
  if (r == KVR_RES_OK) r = KVR_getprimalsolutionnorms(task, whichsol, &pn[0], &pn[1], &pn[2]);
  if (r == KVR_RES_OK)
    r = KVR_getdualsolutionnorms(task, whichsol, &dn[0], &dn[1], &dn[2], &dn[3], &dn[4], &dn[5],
                                 &dn[6]);
  return r;
}

KVRrescode_enum KVR_onesolutionsummary(kvrtask_t task, int32_t whichstream, int32_t whichsol) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (badstream(whichstream)) return KVR_RES_ERR_INVALID_STREAM;
  // This check must come before whichsol is used as an index into kTitle, whose order has to
  // follow the numeric values of the solution codes.
  KVRrescode_enum r = kovrasys_checkwhichsol(task, whichsol);
  if (r != KVR_RES_OK) return r;
  if (kovraparam_getintvalue(task, KVR_IPAR_LOG) == 0 || !kovrasol_isdefined(task, whichsol))
    return KVR_RES_OK;
  static const char *const kTitle[] = {"Interior-point solution summary", "Basic solution summary",
                                       "Integer solution solution summary"};
  const int32_t prosta = kovrasol_getprosta(task, whichsol);
  const int32_t solsta = kovrasol_getsolsta(task, whichsol);
  char prostatext[KVR_MAX_STR_LEN], solstatext[KVR_MAX_STR_LEN];
  KVR_prostatostr(task, prosta, prostatext);
  KVR_solstatostr(task, solsta, solstatext);
  std::string text = kTitle[whichsol];
  text += '\n';
  appendf(text, "  Problem status  : %-s\n", prostatext);
  appendf(text, "  Solution status : %-s\n", solstatext);
  kovrasummary_measures m;
  r = kovrasummary_measure(task, whichsol, &m);
  // If the measures fail, the title and both statuses are still written before the error is
  // returned.
  if (r != KVR_RES_OK) {
    totask(task, whichstream, text);
    return r;
  }
  // A violation column is shown only when the task has items of that kind, which keeps the lines
  // short for simple problems.
  const bool cons = kovradat_getnumcon(task) > 0, vars = kovradat_getnumvar(task) > 0;
  const bool barvars = kovradat_getnumbarvar(task) > 0, cones = kovradat_getnumcone(task) > 0;
  const bool accs = kovraacc_getnumacc(task) > 0, djcs = kovradjc_getnumdjc(task) > 0;
  const bool ints = kovradat_getnumintvar(task) > 0;
  // A certificate of primal infeasibility is carried by the dual side, so the primal line is left
  // out; the dual line below is skipped for dual certificates in the same way.
  if (solsta != KVR_SOL_STA_PRIM_INFEAS_CER && solsta != KVR_SOL_STA_PRIM_ILLPOSED_CER) {
    double nrm = 0.0;
    // The printed norm is the largest of the separate norms, so 3, 12 and 0 give 12, shown as
    // 1e+01 because the format keeps one digit.
    for (double v : m.primalnorm) nrm = std::max(nrm, v);
    appendf(text, "  %-7s  obj: %-18.10e  nrm: %-7.0e  Viol.", "Primal.", m.primalobj, nrm);
    if (cons) appendf(text, "  con: %-7.0e", m.primalviol[0]);
    if (vars) appendf(text, "  var: %-7.0e", m.primalviol[1]);
    if (barvars) appendf(text, "  barvar: %-7.0e", m.primalviol[2]);
    if (cones) appendf(text, "  cones: %-7.0e", m.primalviol[3]);
    // Affine conic violations are left out for a basic solution, and the disjunctive and integer
    // columns belong to the integer solution alone.
    if (accs && whichsol != KVR_SOL_BAS) appendf(text, "  acc: %-7.0e", m.primalviol[4]);
    if (djcs && whichsol == KVR_SOL_ITG) appendf(text, "  djc: %-7.0e", m.primalviol[5]);
    if (ints && whichsol == KVR_SOL_ITG) appendf(text, "  itg: %-7.0e", m.primalviol[6]);
    text += '\n';
  }
  if (solsta != KVR_SOL_STA_DUAL_INFEAS_CER && solsta != KVR_SOL_STA_DUAL_ILLPOSED_CER &&
      whichsol != KVR_SOL_ITG) {
    // An integer solution never gets here, as it has no dual line.
    double nrm = 0.0;
    for (double v : m.dualnorm) nrm = std::max(nrm, v);
    appendf(text, "  %-7s  obj: %-18.10e  nrm: %-7.0e  Viol.", "Dual.", m.dualobj, nrm);
    if (cons) appendf(text, "  con: %-7.0e", m.dualviol[0]);
    if (vars) appendf(text, "  var: %-7.0e", m.dualviol[1]);
    if (barvars) appendf(text, "  barvar: %-7.0e", m.dualviol[2]);
    if (cones) appendf(text, "  cones: %-7.0e", m.dualviol[3]);
    if (accs && whichsol == KVR_SOL_ITR) appendf(text, "  acc: %-7.0e", m.dualviol[4]);
    text += '\n';
  }
  totask(task, whichstream, text);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_solutionsummary(kvrtask_t task, int32_t whichstream) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (badstream(whichstream)) return KVR_RES_ERR_INVALID_STREAM;
  if (kovraparam_getintvalue(task, KVR_IPAR_LOG) == 0) return KVR_RES_OK;
  KVRrescode_enum r = KVR_RES_OK;
  for (int32_t whichsol : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG}) {
    // Skipping undefined solutions here, before the blank line is written, avoids empty gaps in
    // the output.
    if (!kovrasol_isdefined(task, whichsol)) continue;
    totask(task, whichstream, "\n");
    // The first error sticks: later solutions are no longer summarized, and that code is returned
    // at the end.
    if (r == KVR_RES_OK) r = KVR_onesolutionsummary(task, whichstream, whichsol);
  }
  return r;
}
