/*
 * Writes one solution of a task as a text file of tables, and the task's information items as
 * comma-separated statistics lines. KVR_writesolution settles the file name and compression, opens
 * the file and hands it to writesolution, which decides on names and filters before a solwriter
 * puts out the header, the constraints and then the variables. Two kinds of failure travel side by
 * side: KVRrescode_enum return values from task calls, and an int32_t file status passed by
 * address to the write calls. KVR_writesolution and KVR_writestat both end in closewritten, which
 * closes the file and merges the two into one result, so no path may skip it once the file is
 * open.
 */
#include "api/kovrawsol.h"

#include <fmt/format.h>

#include <cstring>
#include <iterator>
#include <type_traits>
#include <vector>

#include "api/constnames.h"
#include "api/kovra.h"
#include "api/kovraacc.h"
#include "api/kovradat.h"
#include "api/kovrainfo.h"
#include "api/kovraio.h"
#include "api/kovranam.h"
#include "api/kovraparam.h"
#include "api/kovrasol.h"
#include "api/kovrasys.h"
#include "api/msgtxt.h"
#include "api/rescode.h"
#include "cpub/cstr.h"
#include "cpub/sysfile.h"
#include "cpub/systime.h"

static const char *const kSrc = "src/api/kovrawsol";

// ---------------------------------------------------------------- filters

KVRrescode_enum kovrawsol_readfilter(kvrtaskt *task, const char *text, bool upper,
                                     kovrawsol_filter *filter) {
  *filter = kovrawsol_filter{false, false, 0.0};
  const char *p = text;
  while (*p == ' ' || *p == '\t') ++p;
  // A blank text leaves the filter off, as set above, so that every item passes it.
  if (!*p) return KVR_RES_OK;
  // The sign that marks a filter as relative depends on the side. For the lower side "+0.5" is
  // relative with value 0.5, while "-3" is the absolute value -3.
  const bool relative = *p == (upper ? '-' : '+');
  double value = 0.0;
  // The sign is stepped over before parsing. On unreadable text the filter stays off and the
  // caller gets what the report returns; writesolution goes on only if that is KVR_RES_OK.
  if (!cstr_todouble(relative ? p + 1 : p, &value))
    return rescode_report_wrn_sol_filter(kSrc, __LINE__, task, text);
  *filter = kovrawsol_filter{true, relative, value};
  return KVR_RES_OK;
}

// An item must pass both filters, and a filter that is off rejects nothing. The bound key bk tells
// which of lower and upper hold a real bound; a relative filter on a side without one is ignored,
// so a free item passes it.
bool kovrawsol_passes(const kovrawsol_filter &low, const kovrawsol_filter &upr, int32_t bk,
                      double lower, double upper, double activity) {
  const bool haslower = bk == KVR_BK_LO || bk == KVR_BK_FX || bk == KVR_BK_RA;
  const bool hasupper = bk == KVR_BK_UP || bk == KVR_BK_FX || bk == KVR_BK_RA;
  if (low.on) {
    if (!low.relative && low.value > activity) return false;
    // With a lower bound of 2 and the filter "+0.5" the threshold is 2.5: an activity of 2.3 is
    // left out, one of 2.5 is kept.
    if (low.relative && haslower && lower + low.value > activity) return false;
  }
  if (upr.on) {
    if (!upr.relative && activity > upr.value) return false;
    // A NaN fails this test on purpose: the item is left out.
    if (upr.relative && hasupper && !(activity <= upper + upr.value)) return false;
  }
  return true;
}

// Text goes out unchanged unless it holds a comma, a quote or a line break. Otherwise it is
// wrapped in quotes and each inner quote is doubled: a"b,c becomes "a""b,c".
std::string kovrawsol_csvfield(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string s = "\"";
  for (char c : text) {
    if (c == '"') s += '"';
    s += c;
  }
  s += '"';
  return s;
}

// ---------------------------------------------------------------- the solution file

namespace {

// The parameters that shape one solution type's file.
struct solparams {
  int32_t filename;  // string parameter of the default name
  int32_t head, constraints, variables;
};
// Indexed directly by whichsol, so the rows must stay in the order of the solution type codes:
// interior, basic, integer. Callers check the range before indexing.
constexpr solparams kSolParams[3] = {
    {KVR_SPAR_ITR_SOL_FILE_NAME, KVR_IPAR_WRITE_SOL_HEAD, KVR_IPAR_WRITE_SOL_CONSTRAINTS,
     KVR_IPAR_WRITE_SOL_VARIABLES},
    {KVR_SPAR_BAS_SOL_FILE_NAME, KVR_IPAR_WRITE_BAS_HEAD, KVR_IPAR_WRITE_BAS_CONSTRAINTS,
     KVR_IPAR_WRITE_BAS_VARIABLES},
    {KVR_SPAR_INT_SOL_FILE_NAME, KVR_IPAR_WRITE_INT_HEAD, KVR_IPAR_WRITE_INT_CONSTRAINTS,
     KVR_IPAR_WRITE_INT_VARIABLES},
};

// Lines are formatted into one buffer and written whole; the first failed
// write is kept in status and nothing more reaches the file.
class solwriter {
 public:
  // The task and file are borrowed and must outlive the writer; closing the file is left to
  // closewritten.
  solwriter(kvrtaskt *task, sysfile *file, int32_t whichsol, bool generic)
      : task(task), file(file), whichsol(whichsol), generic(generic),
        origin(kovrasys_indexorigin(task)) {
    int32_t maxlen = 0;
    KVR_getmaxnamelen(task, &maxlen);
    // The name column is sized from the longest name in the task, so one width serves all tables
    // and longer names do not push the later columns out of line.
    namewidth = maxlen + 18;
  }

  template <typename... Args>
  void add(fmt::format_string<Args...> format, Args &&...args) {
    // Only appends to the pending line. Nothing reaches the file until endline, so a row can be
    // built from several calls with optional columns between them.
    fmt::format_to(std::back_inserter(line), format, std::forward<Args>(args)...);
  }
  void endline() {
    sysfile_writebytes(file, line.size(), line.data(), &status);
    sysfile_newline(file, &status);
    // Emptied even after a failed write, so the next row starts clean. An endline with nothing
    // added gives the blank line that precedes each table.
    line.clear();
  }

  KVRrescode_enum header(const char *objname);
  KVRrescode_enum itemtable(bool constraints, const kovrawsol_filter &low,
                            const kovrawsol_filter &upr);
  KVRrescode_enum acctable();
  KVRrescode_enum barvartable();

  // A file status, not a KVRrescode_enum. The methods can return KVR_RES_OK although a write
  // failed, so the caller must read this as well.
  int32_t status = 0;

 private:
  std::string itemname(int32_t kind, int64_t i);
  // An integer solution has no dual values, so its dual objective is not asked for and its dual
  // columns are dropped.
  bool hasduals() const { return whichsol != KVR_SOL_ITG; }

  kvrtaskt *task;
  sysfile *file;
  int32_t whichsol;
  bool generic;
  int32_t origin;
  int32_t namewidth = 0;
  fmt::memory_buffer line;
};

std::string solwriter::itemname(int32_t kind, int64_t i) {
  // Indexed by the name class passed as kind, so the order must match the KOVRANAM_ constants.
  static const char *const kPrefix[KOVRANAM_CLASSES] = {"C", "X", "K", "BARX", "D", "A", "J"};
  // Generic names count from 1 whatever the index origin is: constraint 0 is C1 even when its
  // INDEX column shows 0.
  if (generic) return fmt::format("{}{}", kPrefix[kind], i + 1);
  return kovranam_getname(task, kind, i);
}

KVRrescode_enum solwriter::header(const char *objname) {
  char prosta[KVR_MAX_STR_LEN], solsta[KVR_MAX_STR_LEN];
  KVR_prostatostr(task, kovrasol_getprosta(task, whichsol), prosta);
  KVR_solstatostr(task, kovrasol_getsolsta(task, whichsol), solsta);
  double primalobj = 0.0, dualobj = 0.0;
  // Both objectives are fetched before the first line is added, so a failed call returns with none
  // of the header written.
  KVRrescode_enum r = KVR_getprimalobj(task, whichsol, &primalobj);
  if (r == KVR_RES_OK && hasduals()) r = KVR_getdualobj(task, whichsol, &dualobj);
  if (r != KVR_RES_OK) return r;
  const char *taskname = kovranam_gettaskname(task);
  add("{:<20s}: {:<s} ", "NAME", taskname ? taskname : "");
  endline();
  add("{:<20s}: {:<s}", "PROBLEM STATUS", prosta);
  endline();
  add("{:<20s}: {:<s}", "SOLUTION STATUS", solsta);
  endline();
  add("{:<20s}: {:<s}", "OBJECTIVE NAME", objname);
  endline();
  // The nested braces take width and precision from the arguments: 24 characters wide, 14
  // significant digits.
  add("{:<20s}: {:<{}.{}g}", "PRIMAL OBJECTIVE", primalobj, 24, 14);
  endline();
  if (hasduals()) {
    add("{:<20s}: {:<{}.{}g}", "DUAL OBJECTIVE", dualobj, 24, 14);
    endline();
  }
  return KVR_RES_OK;
}

// One routine serves both tables; the flag selects the arrays, bounds and names. The headings are
// written before filtering, so they appear even when no item passes.
KVRrescode_enum solwriter::itemtable(bool constraints, const kovrawsol_filter &low,
                                     const kovrawsol_filter &upr) {
  const int32_t w = namewidth;
  endline();
  add("{:<s}", constraints ? "CONSTRAINTS" : "VARIABLES");
  endline();
  add("{:<10s} {:<{}s} {:<2s} {:<{}s} {:<{}s} {:<{}s}", "INDEX", "NAME", w, "AT", "ACTIVITY", 24,
      "LOWER LIMIT", 18, "UPPER LIMIT", 18);
  if (hasduals()) add(" {:<{}s} {:<{}s}", "DUAL LOWER", 24, "DUAL UPPER", 24);
  endline();
  const int32_t n = constraints ? kovradat_getnumcon(task) : kovradat_getnumvar(task);
  const int32_t *sk = constraints ? kovrasol_getskc(task, whichsol) : kovrasol_getskx(task, whichsol);
  const double *x = constraints ? kovrasol_getxc(task, whichsol) : kovrasol_getxx(task, whichsol);
  const double *sl = constraints ? kovrasol_getslc(task, whichsol) : kovrasol_getslx(task, whichsol);
  const double *su = constraints ? kovrasol_getsuc(task, whichsol) : kovrasol_getsux(task, whichsol);
  // The conic dual exists here only for variables of the interior solution in a task with cones.
  // Null means no such column is printed.
  const double *sn = constraints || whichsol != KVR_SOL_ITR || kovradat_getnumcone(task) == 0
                         ? nullptr
                         : kovrasol_getsnx(task, whichsol);
  const bool keepbasic = kovraparam_getintvalue(task, KVR_IPAR_SOL_FILTER_KEEP_BASIC) != 0;
  // A write failure ends the loop early but still returns KVR_RES_OK; the failure is carried by
  // status.
  for (int32_t i = 0; i < n && status == 0; ++i) {
    int32_t bk = KVR_BK_FR;
    double bl = 0.0, bu = 0.0;
    const KVRrescode_enum r = constraints ? KVR_getconbound(task, i, &bk, &bl, &bu)
                                          : KVR_getvarbound(task, i, &bk, &bl, &bu);
    if (r != KVR_RES_OK) return r;
    // With the keep-basic parameter set, a basic item is listed without looking at the filters.
    if (!(keepbasic && sk[i] == KVR_SK_BAS) && !kovrawsol_passes(low, upr, bk, bl, bu, x[i]))
      continue;
    char key[KVR_MAX_STR_LEN] = "";
    KVR_sktostr(task, sk[i], key);
    add("{:<10d} {:<{}s} {:<2s} {:<{}.{}g}", origin + i,
        itemname(constraints ? KOVRANAM_CON : KOVRANAM_VAR, i), w, key, x[i], 24, 14);
    // The bound key decides, not the number: a side without a bound prints NONE in the same width,
    // which keeps the columns lined up.
    if (bk == KVR_BK_LO || bk == KVR_BK_FX || bk == KVR_BK_RA)
      add(" {:<{}.{}g}", bl, 18, 8);
    else
      add(" {:<{}s}", "NONE", 18);
    if (bk == KVR_BK_UP || bk == KVR_BK_FX || bk == KVR_BK_RA)
      add(" {:<{}.{}g}", bu, 18, 8);
    else
      add(" {:<{}s}", "NONE", 18);
    if (hasduals()) add(" {:<{}.{}g} {:<{}.{}g}", sl[i], 24, 14, su[i], 24, 14);
    if (sn) add(" {:<{}.{}g}", sn[i], 24, 14);
    endline();
  }
  return KVR_RES_OK;
}

KVRrescode_enum solwriter::acctable() {
  endline();
  add("{:<s}", "AFFINE CONIC CONSTRAINTS");
  endline();
  // For the basic solution the section consists of its title alone. choosenames relies on this
  // when it leaves these names unchecked for that solution.
  if (whichsol == KVR_SOL_BAS) return KVR_RES_OK;
  const bool itr = whichsol == KVR_SOL_ITR;
  // The last column differs by solution: the interior one shows the dual values, the integer one
  // the constant term b.
  add("{:<10s} {:<{}s} {:<{}s} {:<{}s} {:<{}s}", "INDEX", "NAME", namewidth, "I", 10, "ACTIVITY",
      24, itr ? "DUAL" : "B", itr ? 24 : 18);
  endline();
  // Activities at the solution's point, with the constant terms weighted as
  // the solution's status asks (a certificate leaves them out).
  const double factor = kovrasol_getcfixfactor(task, whichsol);
  const double *xx = kovrasol_getxx(task, whichsol);
  const double *barx = kovrasol_getbarx(task, whichsol);
  std::vector<double> nobarx;
  // The evaluation is handed a matrix part in any case, so zeros stand in when the solution has
  // none. The extra element keeps the pointer non-null when the total length is 0.
  if (!barx) {
    nobarx.assign(static_cast<size_t>(kovradat_getbarvarlentot(task)) + 1, 0.0);
    barx = nobarx.data();
  }
  std::vector<double> activity;
  int64_t row = 0;
  for (int64_t k = 0, n = kovraacc_getnumacc(task); k < n && status == 0; ++k) {
    const int64_t dim = kovraacc_getdim(task, k);
    activity.assign(static_cast<size_t>(dim), 0.0);
    const KVRrescode_enum r =
        kovraacc_evaluate(task, k, xx, barx, activity.data(), 1.0, factor, factor, 0.0);
    if (r != KVR_RES_OK) return r;
    const double *last = itr ? kovrasol_getaccdoty(task, whichsol, k) : kovraacc_getb(task, k);
    const std::string name = itemname(KOVRANAM_ACC, k);
    for (int64_t i = 0; i < dim; ++i, ++row) {
      add("{:<10d} {:<{}s} {:<10d} {:<{}.{}g}", origin + row, name, namewidth, i,
          activity[static_cast<size_t>(i)], 24, 14);
      // Dual values may be absent for the interior solution, and are then printed as 0.
      if (itr)
        add(" {:<{}.{}g}", last ? last[i] : 0.0, 24, 14);
      else
        add(" {:<{}.{}g}", last[i], 18, 8);
      endline();
    }
  }
  return KVR_RES_OK;
}

KVRrescode_enum solwriter::barvartable() {
  const int32_t numbarvar = kovradat_getnumbarvar(task);
  const int64_t total = kovradat_getbarvarlentot(task);
  // One element more than needed, so that the request is never for zero elements. Both arrays
  // belong to this method and are released at its end, also after a failure.
  double *barx = static_cast<double *>(KVR_calloctask(task, static_cast<size_t>(total) + 1, sizeof(double)));
  double *bars = static_cast<double *>(KVR_calloctask(task, static_cast<size_t>(total) + 1, sizeof(double)));
  KVRrescode_enum r = KVR_RES_OK;
  // From here each step runs only while r is KVR_RES_OK. This leads every failure to the releases
  // below, so do not add an early return.
  if (!barx || !bars) r = rescode_report_err_space(kSrc, __LINE__, task);
  if (r == KVR_RES_OK) r = KVR_getbarxslice(task, whichsol, 0, numbarvar, total, barx);
  if (r == KVR_RES_OK) r = KVR_getbarsslice(task, whichsol, 0, numbarvar, total, bars);
  if (r == KVR_RES_OK) {
    endline();
    add("{:<s}", "SYMMETRIC MATRIX VARIABLES");
    endline();
    add("{:<10s} {:<{}s} {:<{}s} {:<{}s} {:<{}s} {:<{}s}", "INDEX", "NAME", namewidth, "I", 9, "J",
        9, "PRIMAL", 24, "DUAL", 24);
    endline();
    // Runs on over all matrices, because both arrays hold them back to back. It must advance once
    // per stored entry, or all later values shift.
    int64_t entry = 0;
    for (int32_t j = 0; j < numbarvar && status == 0; ++j) {
      int32_t dim = 0;
      KVR_getdimbarvarj(task, j, &dim);
      const std::string name = itemname(KOVRANAM_BARVAR, j);
      // Lower triangle, column by column. Dimension 3 gives (0,0), (1,0), (2,0), (1,1), (2,1),
      // (2,2): six entries, or dim * (dim + 1) / 2.
      for (int32_t c = 0; c < dim; ++c)
        for (int32_t row = c; row < dim; ++row, ++entry) {
          add("{:<10d} {:<{}s} {:<9d} {:<9d} {:<{}.{}g} {:<{}.{}g}", entry, name, namewidth,
              origin + row, origin + c, barx[entry], 24, 14, bars[entry], 24, 14);
          endline();
        }
    }
  }
  KVR_freetask(task, barx);
  KVR_freetask(task, bars);
  return r;
}

// Generic names when asked for, or when a name of a table to be written would
// not read back as one field (with a warning).
KVRrescode_enum choosenames(kvrtaskt *task, int32_t whichsol, const solparams &p, bool *generic) {
  *generic = false;
  // Tested first, so this setting wins over a request for generic names: the task's own names are
  // used unchecked.
  if (kovraparam_getintvalue(task, KVR_IPAR_WRITE_SOL_IGNORE_INVALID_NAMES) == 1)
    return KVR_RES_OK;
  if (kovraparam_getintvalue(task, KVR_IPAR_WRITE_GENERIC_NAMES) == 1) {
    *generic = true;
    return KVR_RES_OK;
  }
  // Room for at most four classes and the end mark KOVRANAM_CLASSES. Another class needs a larger
  // array.
  int32_t classes[5], n = 0;
  if (kovraparam_getintvalue(task, p.constraints)) {
    classes[n++] = KOVRANAM_CON;
    // Only classes whose names will be printed are checked, so a bad name in a table that is
    // switched off does not force generic names.
    if (whichsol != KVR_SOL_BAS) classes[n++] = KOVRANAM_ACC;
  }
  if (kovraparam_getintvalue(task, p.variables)) {
    classes[n++] = KOVRANAM_VAR;
    if (whichsol == KVR_SOL_ITR) classes[n++] = KOVRANAM_BARVAR;
  }
  classes[n] = KOVRANAM_CLASSES;
  if (kovranam_allgraphic(task, 0, classes)) return KVR_RES_OK;
  *generic = true;
  // The flag is set before the report, whose return value is passed on; writesolution stops if it
  // is not KVR_RES_OK.
  return rescode_report_wrn_using_generic_names(kSrc, __LINE__, task);
}

// Checks the solution, names and filters before writing anything. The file is already open by
// then, so an error here still leaves the caller to close it. status is set only at the end; on an
// early return it keeps the caller's value.
KVRrescode_enum writesolution(kvrtaskt *task, int32_t whichsol, sysfile *file, int32_t *status) {
  KVRrescode_enum r = kovrasys_checkwhichsol(task, whichsol);
  if (r != KVR_RES_OK) return r;
  if (!kovrasol_isdefined(task, whichsol))
    return rescode_report_err_undef_solution(kSrc, __LINE__, task, whichsol);
  const solparams &p = kSolParams[whichsol];
  bool generic = false;
  r = choosenames(task, whichsol, p, &generic);
  if (r != KVR_RES_OK) return r;
  kovrawsol_filter xclow, xcupr, xxlow, xxupr;
  // Pairs each filter parameter with the side it limits, since the side decides which sign
  // readfilter takes as relative. All four are parsed even if their table is switched off.
  const struct {
    int32_t param;
    bool upper;
    kovrawsol_filter *filter;
  } filters[] = {{KVR_SPAR_SOL_FILTER_XC_LOW, false, &xclow},
                 {KVR_SPAR_SOL_FILTER_XC_UPR, true, &xcupr},
                 {KVR_SPAR_SOL_FILTER_XX_LOW, false, &xxlow},
                 {KVR_SPAR_SOL_FILTER_XX_UPR, true, &xxupr}};
  for (const auto &f : filters) {
    r = kovrawsol_readfilter(task, kovraparam_getstrvalue(task, f.param), f.upper, f.filter);
    if (r != KVR_RES_OK) return r;
  }
  if (!kovraparam_getintvalue(task, p.head)) return KVR_RES_OK;

  solwriter w(task, file, whichsol, generic);
  const char *objname = kovranam_getobjname(task);
  // With generic names the objective is called OBJ too; otherwise a missing name is written as
  // empty text.
  r = w.header(generic ? "OBJ" : objname ? objname : "");
  if (r == KVR_RES_OK && kovraparam_getintvalue(task, p.constraints)) {
    if (kovradat_getnumcon(task) > 0) r = w.itemtable(true, xclow, xcupr);
    if (r == KVR_RES_OK && kovraacc_getnumacc(task) > 0) r = w.acctable();
  }
  if (r == KVR_RES_OK && kovraparam_getintvalue(task, p.variables)) {
    // Unlike the constraint table, this one is written even with no variables, as headings alone.
    r = w.itemtable(false, xxlow, xxupr);
    if (r == KVR_RES_OK && whichsol == KVR_SOL_ITR && kovradat_getnumbarvar(task) > 0)
      r = w.barvartable();
  }
  *status = w.status;
  return r;
}

// The end of a file written by the task: the close's failure joins a write
// failure, and either is reported as a write error when no earlier failure is.
KVRrescode_enum closewritten(kvrtaskt *task, sysfile **file, const char *name, int32_t status,
                             KVRrescode_enum r) {
  // Runs first and on every path, so the file is closed whatever went wrong before. It can also
  // bring up a late failure, which counts only if no write failed earlier.
  const int32_t closed = sysfile_close(file);
  if (status == 0) status = closed;
  // An earlier task error wins over a file error, so the caller sees the first cause.
  if (r != KVR_RES_OK || status == 0) return r;
  if (status == SYSFILE_WRITE) return rescode_report_err_file_write(kSrc, __LINE__, task, name);
  return kovrasys_sysrescode(status);
}

}  // namespace

KVRrescode_enum KVR_writesolution(kvrtask_t task, int32_t whichsol, const char *filename) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  const char *name = filename;
  // The unsigned cast also rejects negative values: -1 becomes 4294967295. The range test guards
  // the table lookup; a bad whichsol without a name ends in the file name error below, and with a
  // name it is caught in writesolution.
  if ((!name || !*name) && static_cast<uint32_t>(whichsol) <= 2)
    name = kovraparam_getstrvalue(task, kSolParams[whichsol].filename);
  if (!name || !*name)
    return rescode_report_err_invalid_sol_file_name(kSrc, __LINE__, task, name ? name : "");
  // A copy: the name may be a parameter's value, which a report may not change
  // but a response handler could.
  std::string path = name;
  // Compression follows from the file name alone, and a name with no known compression gives a
  // plain file.
  const int32_t compress = kovraio_compressfromname(path.c_str());
  const int32_t kind = compress == KVR_COMPRESS_GZIP   ? SYSFILE_GZIP
                       : compress == KVR_COMPRESS_ZSTD ? SYSFILE_ZSTD
                                                       : SYSFILE_PLAIN;
  msgtxt_openfile(task, path.c_str());
  sysfile *file = nullptr;
  int32_t status = 0;
  sysfile_open(task->sys, path.c_str(), 1, 0, 1, 0, kind, 0, &file, &status);
  // Open failures return directly, since there is no open file for closewritten yet.
  if (status == SYSFILE_OPEN) return rescode_report_err_file_open(kSrc, __LINE__, task, path.c_str());
  if (status == SYSFILE_NOMEM) return rescode_report_err_space(kSrc, __LINE__, task);
  if (status != 0) return kovrasys_sysrescode(status);

  double start = 0.0;
  sysenv_gettime(task->sys, &start);
  msgtxt_writestarted(task);
  // status is 0 at this point, so an early return from writesolution is not mistaken for a write
  // failure.
  KVRrescode_enum r = writesolution(task, whichsol, file, &status);
  double elapsed = 0.0;
  sysenv_elapsed(task->sys, &elapsed, nullptr, &start);
  msgtxt_writeterminated(task, 0, 2, elapsed);
  return closewritten(task, &file, path.c_str(), status, r);
}

// ---------------------------------------------------------------- the statistics file

KVRrescode_enum KVR_writestat(kvrtask_t task, const char *filename) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!filename) return rescode_report_err_invalid_file_name(kSrc, __LINE__, task, "");
  if (kovraparam_getintvalue(task, KVR_IPAR_LOG_LOCAL_INFO) == 1) msgtxt_openfile(task, filename);
  // Here a parameter chooses compression, not the file name as in KVR_writesolution.
  const bool gzip = kovraparam_getintvalue(task, KVR_IPAR_COMPRESS_STATFILE) == 1;
  sysfile *file = nullptr;
  int32_t status = 0;
  // The file may be read by others: no link is followed, and it is made 0600.
  sysfile_opennofollow(task->sys, filename, 1, gzip ? SYSFILE_GZIP : SYSFILE_PLAIN, 9, &file,
                       &status);
  switch (status) {
    case SYSFILE_OK: break;
    case SYSFILE_NOMEM: return rescode_report_err_space(kSrc, __LINE__, task);
    case SYSFILE_OPEN: return rescode_report_err_file_open(kSrc, __LINE__, task, filename);
    case SYSFILE_BADNAME:
      return rescode_report_err_invalid_file_name(kSrc, __LINE__, task, filename);
    default: return kovrasys_sysrescode(status);
  }
  // The same start for every line, built once. With the name "run,1" and the key k, a line begins
  // "run,1",k,KVR_ and goes on with group, item, a comma and the value.
  const std::string prefix =
      kovrawsol_csvfield(kovraparam_getstrvalue(task, KVR_SPAR_STAT_NAME)) + "," +
      kovrawsol_csvfield(kovraparam_getstrvalue(task, KVR_SPAR_STAT_KEY)) + ",KVR_";
  fmt::memory_buffer line;
  // Serves doubles and both integer widths. The branch must be if constexpr, because the {:d}
  // format does not accept a double and would be rejected for that instantiation.
  auto put = [&](const char *group, const char *item, auto value) {
    line.clear();
    if constexpr (std::is_floating_point_v<decltype(value)>)
      fmt::format_to(std::back_inserter(line), "{:s}{:s}{:s},{:.16g}", prefix, group, item, value);
    else
      fmt::format_to(std::back_inserter(line), "{:s}{:s}{:s},{:d}", prefix, group, item, value);
    sysfile_writebytes(file, line.size(), line.data(), &status);
    sysfile_newline(file, &status);
  };
  // The loops do not stop at a failed write; the failure stays in status until closewritten looks
  // at it. The group prefix keeps items of different types or origins apart.
  for (int32_t i = 0; i < KOVRAINFO_NUMDINF; ++i)
    put("DINF_", constnames_dinfitemtostr(i), kovrainfo_getdinf(task, i));
  for (int32_t i = 0; i < KOVRAINFO_NUMIINF; ++i)
    put("IINF_", constnames_iinfitemtostr(i), kovrainfo_getiinf(task, i));
  for (int32_t i = 0; i < KOVRAINFO_NUMLIINF; ++i)
    put("LIINF_", constnames_liinfitemtostr(i), kovrainfo_getliinf(task, i));
  for (int32_t i = 0; i < KOVRAINFO_NUMDSTAT; ++i)
    put("DINF_PRIVATE_", constnames_dinfprivatetostr(i), kovrainfo_getdstat(task, i));
  for (int32_t i = 0; i < KOVRAINFO_NUMISTAT; ++i)
    put("IINF_PRIVATE_", constnames_iinfprivatetostr(i), kovrainfo_getistat(task, i));
  for (int32_t i = 0; i < KOVRAINFO_NUMLSTAT; ++i)
    put("LIINF_PRIVATE_", constnames_liinfprivatetostr(i), kovrainfo_getlstat(task, i));
  // There is no task error to pass on, so only a failed write or close can make the result differ
  // from KVR_RES_OK.
  return closewritten(task, &file, filename, status, KVR_RES_OK);
}
