/*
 * Explains why a task is infeasible from the certificate in one of its solutions, either as
 * printed tables or as a smaller task. KVR_infeasibilityreport goes by the problem status, sets up
 * one reporter sized for the longest name and passes it to primalreport, dualreport or both.
 * KVR_getinfeasiblesubproblem goes by the solution status, makes an empty task and lets primalsub
 * or dualsub fill it, with their work arrays held in gathered. The primal side selects rows and
 * bounds by their duals, the dual side by the size of the primal values.
 */
#include "api/kovrainfeas.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "api/kovra.h"
#include "api/kovraacc.h"
#include "api/kovrabuf.h"
#include "api/kovradat.h"
#include "api/kovrainput.h"
#include "api/kovranam.h"
#include "api/kovraparam.h"
#include "api/kovraqterm.h"
#include "api/kovrasol.h"
#include "api/kovrasys.h"
#include "api/msgstreams.h"
#include "api/rescode.h"

static const char *const kSrc = "src/api/kovrainfeas";

// Duals and activities at or below this magnitude play no part in a report.
static const double kUsed = 1e-8;

// Factor that brings the duals of a maximization to the sign they have in a minimization, so that
// one test serves both. A dual of -0.5 in a maximization becomes 0.5 and counts as used.
double kovrainfeas_sign(kvrtask_t task) {
  return kovradat_getobjsense(task) == KVR_OBJECTIVE_SENSE_MAXIMIZE ? -1.0 : 1.0;
}

namespace {

// One report on one stream: lines formatted into a line buffer of the task's
// work pool and written as they are made. Writes that fail are ignored.
class reporter {
 public:
  // A failure of the two gets ends up in code_. The caller has to test code() before writing,
  // since line and name use the buffers unchecked.
  reporter(kvrtaskt *task, int32_t stream, int32_t width, int32_t generic)
      : task_(task), stream_(stream), width_(width), generic_(generic) {
    origin_ = kovraparam_getintvalue(task, KVR_IPAR_WRITE_GENERIC_NAMES_IO);
    // An escaped name is at most four times as long as the name.
    namecap_ = 4 * static_cast<int64_t>(width) + 1;
    linecap_ = 4 * static_cast<int64_t>(width) + 512;
    name_ = kovrabuf_get<char>(kSrc, __LINE__, task, namecap_, &code_);
    line_ = kovrabuf_get<char>(kSrc, __LINE__, task, linecap_, &code_);
  }
  ~reporter() {
    kovrabuf_rel(kSrc, __LINE__, task_, &line_);
    kovrabuf_rel(kSrc, __LINE__, task_, &name_);
  }
  // A copy would release the same two buffers a second time.
  reporter(const reporter &) = delete;
  reporter &operator=(const reporter &) = delete;

  KVRrescode_enum code() const { return code_; }
  int32_t width() const { return width_; }
  int64_t shown(int64_t index) const { return origin_ + index; }

  template <typename... Args>
  void line(fmt::format_string<Args...> format, Args &&...args) {
    // Two bytes are held back, so even a cut line ends with a newline and a terminator; r.out
    // stands just past the last character stored.
    auto r = fmt::format_to_n(line_, static_cast<size_t>(linecap_ - 2), format,
                              std::forward<Args>(args)...);
    r.out[0] = '\n';
    r.out[1] = '\0';
    write(line_);
  }
  void empty(int32_t n = 1) {
    for (int32_t k = 0; k < n; ++k) write("\n");
  }

  // The name cell of an item: its letter and shown index with generic names,
  // else its own name with control bytes escaped.
  const char *name(const char *letter, int64_t index, const char *own) {
    // The result lies in the one name buffer and is overwritten by the next call, so a row must be
    // written before the next name is made.
    if (generic_) {
      auto r = fmt::format_to_n(name_, static_cast<size_t>(namecap_ - 1), "{:<s}{:<d}", letter,
                                shown(index));
      *r.out = '\0';
    } else {
      kovranam_escape(own, static_cast<size_t>(namecap_), name_);
    }
    return name_;
  }

 private:
  // Whole lines, however long their names; a stream that does not exist
  // takes nothing.
  void write(const char *text) {
    // The cast turns a negative stream number into a very large one, so one comparison rejects
    // both ends.
    if (task_->outputflag && static_cast<uint32_t>(stream_) < MSGSTREAMS_COUNT)
      msgstreams_write(&task_->streams, stream_, text);
  }

  kvrtaskt *task_;
  int32_t stream_, width_, generic_;
  int64_t origin_ = 0, namecap_ = 0, linecap_ = 0;
  char *name_ = nullptr, *line_ = nullptr;
  KVRrescode_enum code_ = KVR_RES_OK;
};

struct cell {
  char text[128];
};

cell number(double v) {
  cell c;
  // Four significant digits padded to 16 places, the column width of the rows: 1234.56 becomes
  // 1235 and twelve blanks.
  auto r = fmt::format_to_n(c.text, sizeof c.text - 1, "{:<{}.{}g}", v, 16, 4);
  *r.out = '\0';
  return c;
}

cell word(const char *w) {
  cell c;
  std::strncpy(c.text, w, sizeof c.text - 1);
  c.text[sizeof c.text - 1] = '\0';
  return c;
}

bool haslower(int32_t bk) { return bk == KVR_BK_LO || bk == KVR_BK_RA; }
bool hasupper(int32_t bk) { return bk == KVR_BK_UP || bk == KVR_BK_RA; }

// The bound cells of a primal row: a fixed item shows both bounds; another
// shows a finite side when its dual takes part, "unimportant" when it does not.
void boundcells(int32_t bk, double bl, double bu, double sl, double su, double sign, cell *lo,
                cell *up) {
  // For a range from 0 to 10 with duals 0.5 and 0 in a minimization, the cells read "0" and
  // "unimportant".
  if (bk == KVR_BK_FX) {
    *lo = number(bl);
    *up = number(bu);
    return;
  }
  *lo = !haslower(bk) ? word("none") : sl * sign > kUsed ? number(bl) : word("unimportant");
  *up = !hasupper(bk) ? word("none") : su * sign > kUsed ? number(bu) : word("unimportant");
}

// The widths are repeated in boundrow; a change has to be made in both or the columns drift apart.
void boundhead(reporter &out) {
  const int32_t w = out.width();
  out.line("{:<{}s} {:<{}s} {:<{}s} {:<{}s} {:<{}s} {:<{}s}", "Index", 12, "Name", w, "Lower bound",
           16, "Upper bound", 16, "Dual lower", 16, "Dual upper", 16);
}

void boundrow(reporter &out, int64_t index, const char *name, const cell &lo, const cell &up,
              double sl, double su) {
  // The duals are printed as stored, without the sign factor, so the sides that count in a
  // maximization show negative values.
  out.line("{:<{}d} {:<{}s} {:<{}s} {:<{}s} {:<{}.{}g} {:<{}.{}g}", out.shown(index), 12, name,
           out.width(), lo.text, 16, up.text, 16, sl, 16, 4, su, 16, 4);
}

void activityhead(reporter &out) {
  out.line("{:<{}s} {:<{}s} {:<{}s} {:<{}s} {:<{}s} {:<{}s}", "Index", 12, "Name", out.width(),
           "Activity", 16, "Objective", 16, "Lower bound", 16, "Upper bound", 16);
}

void dualcells(int32_t bk, double bl, double bu, cell *lo, cell *up) {
  *lo = bk == KVR_BK_LO || bk == KVR_BK_FX || bk == KVR_BK_RA ? number(bl) : word("none");
  *up = bk == KVR_BK_UP || bk == KVR_BK_FX || bk == KVR_BK_RA ? number(bu) : word("none");
}

// The warning is the call's answer even when the response handler lets it pass.
KVRrescode_enum nomatrixvariables(kvrtaskt *task) {
  rescode_report_wrn_no_infeasibility_report_when_matrix_variables(kSrc, __LINE__, task);
  return KVR_RES_WRN_NO_INFEASIBILITY_REPORT_WHEN_MATRIX_VARIABLES;
}

// Matrix variables end the call before anything is written, whereas a missing certificate is found
// only after the heading has gone out.
KVRrescode_enum primalreport(kvrtaskt *task, reporter &out, int32_t whichsol) {
  if (kovradat_getnumbarvar(task) > 0) return nomatrixvariables(task);
  out.empty();
  out.line("Primal infeasibility report");
  out.empty();
  out.line("Problem status: The problem is primal infeasible");
  out.empty(2);
  if (kovrasol_getsolsta(task, whichsol) != KVR_SOL_STA_PRIM_INFEAS_CER)
    return rescode_report_err_no_primal_infeas_cer(kSrc, __LINE__, task);
  const double sign = kovrainfeas_sign(task);
  const taskdata &d = task->data;
  const double *slc = kovrasol_getslc(task, whichsol), *suc = kovrasol_getsuc(task, whichsol);
  const double *slx = kovrasol_getslx(task, whichsol), *sux = kovrasol_getsux(task, whichsol);
  cell lo, up;
  // Without these duals the section is left out, heading included; the variable section further
  // down prints its heading even then.
  if (d.numcon > 0 && slc && suc) {
    out.line("The following constraints are involved in the primal infeasibility.");
    out.empty(2);
    boundhead(out);
    for (int32_t i = 0; i < d.numcon; ++i) {
      // Written as a negated test so that a NaN dual counts as unused.
      if (!(slc[i] * sign > kUsed || suc[i] * sign > kUsed)) continue;
      boundcells(d.bkc[i], d.blc[i], d.buc[i], slc[i], suc[i], sign, &lo, &up);
      const char *name = out.name(kovranam_conletter(), i, kovranam_getconname(task, i));
      boundrow(out, i, name, lo, up, slc[i], suc[i]);
    }
  }
  const int64_t numacc = kovraacc_getnumacc(task);
  if (numacc > 0) {
    out.empty(2);
    out.line("The following affine conic constraints are involved in the primal infeasibility.");
    out.empty(2);
    out.line("{:<{}s} {:<{}s} {:<{}s}", "Index", 12, "Name", out.width(), "Dual", 16);
    // Runs over the rows of all these constraints, listed or not: with dimensions 3 and 2 the
    // second one starts at 3.
    int64_t offset = 0;
    for (int64_t k = 0; k < numacc; ++k) {
      const int64_t n = kovraacc_getdim(task, k);
      // doty is null when no such duals are stored. The loop below then leaves largest at 0, so
      // the lines that read doty are not reached.
      const double *doty =
          task->sols.doty[whichsol] ? kovrasol_getaccdoty(task, whichsol, k) : nullptr;
      double largest = 0.0;
      for (int64_t e = 0; doty && e < n; ++e) largest = std::fmax(largest, std::fabs(doty[e]));
      // A constraint is listed with all its entries as soon as one is large enough. The size alone
      // decides, so no sign factor is applied.
      if (largest > kUsed) {
        const char *name = out.name(kovranam_accletter(), k, kovranam_getaccname(task, k));
        for (int64_t e = 0; e < n; ++e)
          out.line("{:<{}d} {:<{}s} {:<{}.{}g}", out.shown(offset + e), 12, name, out.width(),
                   doty[e], 16, 4);
      }
      offset += n;
    }
  }
  out.empty(2);
  out.line("The following bound constraints are involved in the primal infeasibility.");
  out.empty(2);
  boundhead(out);
  for (int32_t j = 0; slx && sux && j < d.numvar; ++j) {
    if (!(slx[j] * sign > kUsed || sux[j] * sign > kUsed)) continue;
    boundcells(d.bkx[j], d.blx[j], d.bux[j], slx[j], sux[j], sign, &lo, &up);
    const char *name = out.name(kovranam_varletter(), j, kovranam_getvarname(task, j));
    boundrow(out, j, name, lo, up, slx[j], sux[j]);
  }
  return KVR_RES_OK;
}

// Mirrors primalreport but reads the primal values, which under a certificate form a direction and
// not a point. It may move either way, so absolute values are tested and the objective sense plays
// no part.
KVRrescode_enum dualreport(kvrtaskt *task, reporter &out, int32_t whichsol) {
  if (kovradat_getnumbarvar(task) > 0) return nomatrixvariables(task);
  out.empty();
  out.line("Dual infeasibility report");
  out.empty();
  out.line("Problem status: The problem is dual infeasible");
  out.empty(2);
  if (kovrasol_getsolsta(task, whichsol) != KVR_SOL_STA_DUAL_INFEAS_CER)
    return rescode_report_err_no_dual_infeas_cer(kSrc, __LINE__, task);
  const taskdata &d = task->data;
  const double *xc = kovrasol_getxc(task, whichsol), *xx = kovrasol_getxx(task, whichsol);
  cell lo, up;
  out.line("The following constraints are involved in the dual infeasibility.");
  out.empty(2);
  activityhead(out);
  for (int32_t i = 0; xc && i < d.numcon; ++i) {
    if (!(std::fabs(xc[i]) > kUsed)) continue;
    dualcells(d.bkc[i], d.blc[i], d.buc[i], &lo, &up);
    const char *name = out.name(kovranam_conletter(), i, kovranam_getconname(task, i));
    out.line("{:<{}d} {:<{}s} {:<{}.{}g} {:<{}s} {:<{}s} {:<{}s}", out.shown(i), 12, name,
             out.width(), xc[i], 16, 4, "", 16, lo.text, 16, up.text, 16);
  }
  out.empty(2);
  out.line("The following variables are involved in the dual infeasibility.");
  out.empty(2);
  activityhead(out);
  for (int32_t j = 0; xx && j < d.numvar; ++j) {
    if (!(std::fabs(xx[j]) > kUsed)) continue;
    dualcells(d.bkx[j], d.blx[j], d.bux[j], &lo, &up);
    // As above, the name has to be fetched for each row right before the row is written. The
    // objective coefficient is printed beside the activity; constraint rows leave that cell blank.
    const char *name = out.name(kovranam_varletter(), j, kovranam_getvarname(task, j));
    out.line("{:<{}d} {:<{}s} {:<{}.{}g} {:<{}.{}g} {:<{}s} {:<{}s}", out.shown(j), 12, name,
             out.width(), xx[j], 16, 4, d.c[j], 16, 4, lo.text, 16, up.text, 16);
  }
  return KVR_RES_OK;
}

}  // namespace

KVRrescode_enum KVR_infeasibilityreport(kvrtask_t task, int32_t whichstream, int32_t whichsol) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // Checked before the early returns, so an invalid solution number is an error even with
  // reporting switched off.
  KVRrescode_enum r = kovrasys_checkwhichsol(task, whichsol);
  if (r != KVR_RES_OK) return r;
  int32_t maxlen = 0;
  r = KVR_getmaxnamelen(task, &maxlen);
  if (r != KVR_RES_OK) return r;
  if (kovraparam_getintvalue(task, KVR_IPAR_INFEAS_REPORT_LEVEL) <= 0 || whichsol == KVR_SOL_ITG)
    return KVR_RES_OK;
  const int32_t generic = kovraparam_getintvalue(task, KVR_IPAR_INFEAS_GENERIC_NAMES) != 0;
  // Lengths up to 8 give 8, a length of 9 gives 11. The reporter sizes its buffers from this, so
  // the width must not fall below the longest name.
  const int32_t width = generic ? 12 : maxlen < 9 ? 8 : maxlen + 2;
  const int32_t prosta = kovrasol_getprosta(task, whichsol);
  const bool primal =
      prosta == KVR_PRO_STA_PRIM_INFEAS || prosta == KVR_PRO_STA_PRIM_AND_DUAL_INFEAS;
  const bool dual = prosta == KVR_PRO_STA_DUAL_INFEAS || prosta == KVR_PRO_STA_PRIM_AND_DUAL_INFEAS;
  if (!primal && !dual) return KVR_RES_OK;
  reporter out(task, whichstream, width, generic);
  if (out.code() != KVR_RES_OK) return out.code();
  if (primal) {
    r = primalreport(task, out, whichsol);
    // Any code other than KVR_RES_OK ends the call, the matrix variable warning included, so it is
    // not reported twice.
    if (r != KVR_RES_OK) return r;
  }
  if (dual) r = dualreport(task, out, whichsol);
  return r;
}

// ---------------------------------------------------------------- subproblem

namespace {

// Appends a copy of the old-style cones of task to sub, members renumbered
// through newindex (NULL: kept as they are).
KVRrescode_enum copycones(kvrtaskt *task, kvrtaskt *sub, const int32_t *newindex,
                          int32_t *members) {
  // members needs room for the largest cone. With newindex every member must have a place in sub,
  // since a -1 would be handed on unchanged. Appending in order to a task without cones keeps each
  // cone's index, on which the name copy relies.
  const taskdata &d = task->data;
  for (int32_t k = 0; k < d.numcone; ++k) {
    const int32_t n = d.coneend[k] - d.conebeg[k];
    for (int32_t t = 0; t < n; ++t) {
      const int32_t j = d.conemembers[d.conebeg[k] + t];
      members[t] = newindex ? newindex[j] : j;
    }
    KVRrescode_enum r = KVR_appendcone(sub, d.conetype[k], d.conepar[k], n, members);
    if (r == KVR_RES_OK) r = kovranam_copyconename(sub, k, task, k);
    if (r != KVR_RES_OK) return r;
  }
  return KVR_RES_OK;
}

// The key left when the sides whose duals play no part become infinite;
// a fixed item keeps both.
int32_t keptsides(int32_t bk, bool lower, bool upper) {
  // A range whose lower dual alone counts becomes KVR_BK_LO; an upper bound with only its lower
  // dual set becomes KVR_BK_FR. Only the key changes, and callers pass the old bound values along
  // with it.
  if (bk == KVR_BK_FX) return bk;
  const bool lo = lower && (bk == KVR_BK_LO || bk == KVR_BK_RA);
  const bool up = upper && (bk == KVR_BK_UP || bk == KVR_BK_RA);
  return lo && up ? KVR_BK_RA : lo ? KVR_BK_LO : up ? KVR_BK_UP : KVR_BK_FR;
}

// Work arrays of a subproblem from the task's first pool: per item a key,
// two bounds, a start and an end, an index list, and the entries gathered.
struct gathered {
  // Gives the arrays back on every way out of primalsub and dualsub. items comes before the
  // counting pass, and entries follows once that pass has found the total.
  explicit gathered(kvrtaskt *task) : task(task) {}
  ~gathered() {
    kovrabuf_rel(kSrc, __LINE__, task, &val);
    kovrabuf_rel(kSrc, __LINE__, task, &sub);
    kovrabuf_rel(kSrc, __LINE__, task, &ptre);
    kovrabuf_rel(kSrc, __LINE__, task, &ptrb);
    kovrabuf_rel(kSrc, __LINE__, task, &bu);
    kovrabuf_rel(kSrc, __LINE__, task, &bl);
    kovrabuf_rel(kSrc, __LINE__, task, &bk);
    kovrabuf_rel(kSrc, __LINE__, task, &list);
    kovrabuf_rel(kSrc, __LINE__, task, &newindex);
  }
  gathered(const gathered &) = delete;
  gathered &operator=(const gathered &) = delete;
  KVRrescode_enum items(int64_t n) {
    // At least one element, so that a task without rows and columns still asks for a real array.
    n = std::max<int64_t>(n, 1);
    bk = kovrabuf_get<int32_t>(kSrc, __LINE__, task, n, &r);
    bl = kovrabuf_get<double>(kSrc, __LINE__, task, n, &r);
    bu = kovrabuf_get<double>(kSrc, __LINE__, task, n, &r);
    ptrb = kovrabuf_get<int64_t>(kSrc, __LINE__, task, n, &r);
    ptre = kovrabuf_get<int64_t>(kSrc, __LINE__, task, n, &r);
    list = kovrabuf_get<int32_t>(kSrc, __LINE__, task, n, &r);
    newindex = kovrabuf_get<int32_t>(kSrc, __LINE__, task, n, &r);
    return r;
  }
  KVRrescode_enum entries(int64_t nz) {
    nz = std::max<int64_t>(nz, 1);
    sub = kovrabuf_get<int32_t>(kSrc, __LINE__, task, nz, &r);
    val = kovrabuf_get<double>(kSrc, __LINE__, task, nz, &r);
    return r;
  }
  kvrtaskt *task;
  KVRrescode_enum r = KVR_RES_OK;
  int32_t *bk = nullptr, *list = nullptr, *newindex = nullptr, *sub = nullptr;
  double *bl = nullptr, *bu = nullptr, *val = nullptr;
  int64_t *ptrb = nullptr, *ptre = nullptr;
};

// The rows the certificate uses, with the sides whose duals play no part
// made infinite, all variables with the same rule on their bounds, no
// objective.
KVRrescode_enum primalsub(kvrtaskt *task, int32_t whichsol, kvrtaskt *sub) {
  const taskdata &d = task->data;
  // A hundredth of the parameter: a setting of 1e-6 gives 1e-8. This is not kUsed, so the report
  // and the subproblem can select different rows.
  const double t = 0.01 * kovraparam_getdouvalue(task, KVR_DPAR_BASIS_TOL_S);
  const double sign = kovrainfeas_sign(task);
  const double *slc = kovrasol_getslc(task, whichsol), *suc = kovrasol_getsuc(task, whichsol);
  const double *slx = kovrasol_getslx(task, whichsol), *sux = kovrasol_getsux(task, whichsol);
  gathered g(task);
  // Sized for the larger count because bk and list serve the rows first and the variables and
  // cones afterwards.
  KVRrescode_enum r = g.items(std::max(d.numcon, d.numvar));
  if (r != KVR_RES_OK) return r;
  int32_t m = 0;
  int64_t nz = 0;
  for (int32_t i = 0; r == KVR_RES_OK && i < d.numcon; ++i) {
    const bool lo = slc[i] * sign > t, up = suc[i] * sign > t;
    if (!lo && !up) continue;
    int32_t n = 0;
    // First pass: lay out the rows, since the entry arrays can only be sized once the total is
    // known. Rows of 2 and 3 entries get the ranges 0 to 2 and 2 to 5.
    r = KVR_getarownumnz(task, i, &n);
    g.list[m] = i;
    g.bk[m] = keptsides(d.bkc[i], lo, up);
    g.bl[m] = d.blc[i];
    g.bu[m] = d.buc[i];
    g.ptrb[m] = nz;
    nz += n;
    g.ptre[m++] = nz;
  }
  if (r == KVR_RES_OK) r = g.entries(nz);
  for (int32_t k = 0; r == KVR_RES_OK && k < m; ++k) {
    int32_t n = 0;
    r = KVR_getarow(task, g.list[k], &n, g.sub + g.ptrb[k], g.val + g.ptrb[k]);
  }
  // All variables stay, so the column indexes in the rows and cones need no renumbering.
  if (r == KVR_RES_OK) r = KVR_appendvars(sub, d.numvar);
  if (r == KVR_RES_OK) r = kovranam_copyvarnames(sub, task);
  if (r == KVR_RES_OK) r = KVR_appendcons(sub, m);
  if (r == KVR_RES_OK) r = KVR_putconboundslice(sub, 0, m, g.bk, g.bl, g.bu);
  if (r == KVR_RES_OK) r = KVR_putarowslice64(sub, 0, m, g.ptrb, g.ptre, g.sub, g.val);
  for (int32_t k = 0; r == KVR_RES_OK && k < m; ++k)
    r = kovranam_copyconname(sub, k, task, g.list[k]);
  if (r == KVR_RES_OK) r = kovranam_copyobjname(sub, task);
  // bk is reused for the variables, so this must come after the row keys have been put.
  for (int32_t j = 0; j < d.numvar; ++j)
    g.bk[j] = keptsides(d.bkx[j], slx[j] * sign > t, sux[j] * sign > t);
  if (r == KVR_RES_OK) r = KVR_putvarboundslice(sub, 0, d.numvar, g.bk, d.blx, d.bux);
  // list now serves as the member buffer and loses the row numbers, so the constraint names must
  // be copied before.
  if (r == KVR_RES_OK) r = copycones(task, sub, nullptr, g.list);
  return r;
}

// Every row with both bounds 0 (the recession cone of its own bounds), the
// variables the certificate uses and every cone member, with their columns
// and objective coefficients and both bounds 0.
KVRrescode_enum dualsub(kvrtaskt *task, int32_t whichsol, kvrtaskt *sub) {
  const taskdata &d = task->data;
  const double t = 0.01 * kovraparam_getdouvalue(task, KVR_DPAR_BASIS_TOL_X);
  const double *xx = kovrasol_getxx(task, whichsol);
  gathered g(task);
  KVRrescode_enum r = g.items(std::max(d.numcon, d.numvar));
  if (r != KVR_RES_OK) return r;
  int32_t n = 0;
  int64_t nz = 0;
  for (int32_t j = 0; r == KVR_RES_OK && j < d.numvar; ++j) {
    g.newindex[j] = -1;
    // A cone member is kept even at value 0, because its cone is copied whole and newindex must
    // not be -1 for it.
    const bool member = d.conemark && d.conemark[j] != 0;
    if (!(std::fabs(xx[j]) > t) && !member) continue;
    int32_t c = 0;
    r = KVR_getacolnumnz(task, j, &c);
    g.list[n] = j;
    // The key is kept and only the value becomes 0: a variable of at least 5 ends as at least 0.
    g.bk[n] = d.bkx[j];
    g.bl[n] = d.c[j];  // the objective coefficients, gathered in order
    g.ptrb[n] = nz;
    nz += c;
    g.ptre[n] = nz;
    g.newindex[j] = n++;
  }
  if (r == KVR_RES_OK) r = g.entries(nz);
  for (int32_t k = 0; r == KVR_RES_OK && k < n; ++k) {
    int32_t c = 0;
    r = KVR_getacol(task, g.list[k], &c, g.sub + g.ptrb[k], g.val + g.ptrb[k]);
  }
  // One array of zeros gives the lower and upper bounds of both rows and variables, hence the
  // larger count. A row from 2 to 8 turns into 0 to 0, because a direction followed without limit
  // must not change its value.
  std::fill(g.bu, g.bu + std::max(d.numcon, d.numvar), 0.0);
  // Rows come first, so that they exist when the columns referring to them are put. None is
  // dropped, which keeps the row indexes valid.
  if (r == KVR_RES_OK) r = KVR_appendcons(sub, d.numcon);
  if (r == KVR_RES_OK) r = KVR_putconboundslice(sub, 0, d.numcon, d.bkc, g.bu, g.bu);
  for (int32_t i = 0; r == KVR_RES_OK && i < d.numcon; ++i)
    r = kovranam_copyconname(sub, i, task, i);
  if (r == KVR_RES_OK) r = KVR_appendvars(sub, n);
  if (r == KVR_RES_OK) r = KVR_putacolslice64(sub, 0, n, g.ptrb, g.ptre, g.sub, g.val);
  if (r == KVR_RES_OK) r = KVR_putcslice(sub, 0, n, g.bl);
  if (r == KVR_RES_OK) r = KVR_putvarboundslice(sub, 0, n, g.bk, g.bu, g.bu);
  for (int32_t k = 0; r == KVR_RES_OK && k < n; ++k)
    r = kovranam_copyvarname(sub, k, task, g.list[k]);
  // newindex translates the members, and list is overwritten here, so the variable names have to
  // be copied first.
  if (r == KVR_RES_OK) r = copycones(task, sub, g.newindex, g.list);
  return r;
}

}  // namespace

// The new task is left to the caller. A failure after it was made does not remove it: it stays in
// *inftask, partly filled.
KVRrescode_enum KVR_getinfeasiblesubproblem(kvrtask_t task, int32_t whichsol, kvrtask_t *inftask) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!inftask) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "inftask");
  // *inftask is read here, so it must hold a value on entry.
  if (*inftask == task) return rescode_report_err_identical_tasks(kSrc, __LINE__, task);
  // Neither builder copies these parts, so a task with any of them would give a subproblem that
  // leaves out a piece of the model.
  if (kovradat_getnumbarvar(task) > 0 || kovraacc_getnumacc(task) > 0 ||
      kovradat_getnumqobjnz(task) > 0 || kovradat_hasqcon(task))
    return rescode_report_err_invalid_problem_type(kSrc, __LINE__, task);
  // 3 lets the call choose, KVR_SOL_BAS before KVR_SOL_ITR. With neither defined it stays 3 and
  // goes to the check below.
  if (whichsol == 3)
    whichsol = kovrasol_isdefined(task, KVR_SOL_BAS)   ? KVR_SOL_BAS
               : kovrasol_isdefined(task, KVR_SOL_ITR) ? KVR_SOL_ITR
                                                       : 3;
  KVRrescode_enum r = kovrasys_checkwhichsol(task, whichsol);
  if (r != KVR_RES_OK) return r;
  if (!kovrasol_isdefined(task, whichsol))
    return rescode_report_err_undef_solution(kSrc, __LINE__, task, whichsol);
  const int32_t solsta = kovrasol_getsolsta(task, whichsol);
  if (solsta != KVR_SOL_STA_PRIM_INFEAS_CER && solsta != KVR_SOL_STA_DUAL_INFEAS_CER)
    return rescode_report_err_unhandled_solution_status(kSrc, __LINE__, task, solsta);
  // The integer solution has no duals to read a primal certificate from.
  if (solsta == KVR_SOL_STA_PRIM_INFEAS_CER && !kovrasol_getslc(task, whichsol))
    return rescode_report_err_unhandled_solution_status(kSrc, __LINE__, task, solsta);

  r = KVR_makeemptytask(task->env, inftask);
  if (r != KVR_RES_OK) return r;
  kvrtaskt *sub = *inftask;
  // Copied even for the primal case, which has no objective, because the sign of the duals depends
  // on the sense.
  r = KVR_putobjsense(sub, kovradat_getobjsense(task));
  if (r != KVR_RES_OK) return r;
  return solsta == KVR_SOL_STA_PRIM_INFEAS_CER ? primalsub(task, whichsol, sub)
                                               : dualsub(task, whichsol, sub);
}
