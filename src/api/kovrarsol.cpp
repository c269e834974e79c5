#include "api/kovrarsol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "api/kovradat.h"
#include "api/kovranam.h"
#include "api/kovraparam.h"
#include "api/kovrasol.h"
#include "api/kovrasys.h"
#include "api/msgtxt.h"
#include "api/rescode.h"
#include "cpub/cstr.h"
#include "cpub/sysfile.h"
#include "cpub/systime.h"

static const char *const kSrc = "src/api/kovrarsol";

namespace {

bool isblank(char c) { return c == ' ' || c == '\t'; }

bool startswith(const char *line, const char *prefix) {
  return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

// The fields of one data line that the reader uses.
struct dataline {
  std::string name;
  std::string key;
  double value[4];  // activity, dual of the lower bound, of the upper bound, conic dual
  bool numbers;
  int32_t fields;   // fields found after the name
  std::string bad;  // a number field that reads as a number but not a finite one
};

// Splits a data line; numbers false when a field that is used is present but
// is not a number (the line is then ignored once its name is known).
void splitline(const char *line, int32_t namewidth, dataline *d) {
  const char *p = line;
  auto skipblanks = [&p] {
    while (isblank(*p)) ++p;
  };
  auto token = [&p, &skipblanks] {
    skipblanks();
    const char *start = p;
    while (*p && !isblank(*p)) ++p;
    return std::string(start, p);
  };
  token();  // the index
  if (namewidth < 0) {
    d->name = token();
  } else {
    skipblanks();
    const size_t n = std::min(std::strlen(p), static_cast<size_t>(namewidth));
    d->name.assign(p, n);
    p += n;
    while (!d->name.empty() && isblank(d->name.back())) d->name.pop_back();
  }
  d->key = token();
  d->fields = d->key.empty() ? 0 : 1;
  d->bad.clear();
  // Fields 4 to 9; the limits (5 and 6) are not used.
  static const int kSlot[6] = {0, -1, -1, 1, 2, 3};
  std::fill(std::begin(d->value), std::end(d->value), 0.0);
  d->numbers = true;
  for (int f = 0; f < 6; ++f) {
    const std::string text = token();
    if (text.empty()) break;
    ++d->fields;
    if (kSlot[f] < 0 || !d->numbers) continue;
    double v = 0.0;
    if (!cstr_todouble(text.c_str(), &v))
      d->numbers = false;
    else if (!std::isfinite(v) && d->bad.empty())
      d->bad = text;
    else
      d->value[kSlot[f]] = v;
  }
}

enum section { kHeader, kConHeading, kCons, kSkipToVars, kVarHeading, kVars, kDone };

// The values read, held apart from the task's solution until the whole file
// has been read: a malformed or cut file leaves the solution as it was.
struct values {
  std::vector<int32_t> sk;
  std::vector<double> x, sl, su, sn;
  void init(int32_t n) {
    sk.assign(static_cast<size_t>(n), 0);
    x.assign(static_cast<size_t>(n), 0.0);
    sl.assign(static_cast<size_t>(n), 0.0);
    su.assign(static_cast<size_t>(n), 0.0);
    sn.assign(static_cast<size_t>(n), 0.0);
  }
};

class solreader {
 public:
  solreader(kvrtaskt *task, int32_t whichsol) : task(task), whichsol(whichsol) {}
  KVRrescode_enum run(sysfile *file);

 private:
  KVRrescode_enum item(bool constraint, const dataline &d);
  KVRrescode_enum endsection(bool constraints);
  KVRrescode_enum headerline(const char *text);
  int32_t lookup(bool constraint, const std::string &name, int32_t *index, KVRrescode_enum *r);
  void commit();

  kvrtaskt *task;
  int32_t whichsol;
  int32_t ignored = 0;
  int32_t prosta = KVR_PRO_STA_UNKNOWN, solsta = KVR_SOL_STA_UNKNOWN;
  values cons, vars;
};

// The status named by a header line's text, or -1.
int32_t statusnamed(kvrtaskt *task, bool problem, const char *text) {
  for (int32_t v = 0; v < 16; ++v) {
    char name[KVR_MAX_STR_LEN] = "";
    const KVRrescode_enum r =
        problem ? KVR_prostatostr(task, v, name) : KVR_solstatostr(task, v, name);
    if (r == KVR_RES_OK && *name && std::strcmp(name, text) == 0) return v;
  }
  return -1;
}

// "PROBLEM STATUS : text" and "SOLUTION STATUS : text" give the statuses the
// writer wrote, so that a written solution reads back whole; other header
// lines are not read.
KVRrescode_enum solreader::headerline(const char *text) {
  const bool problem = startswith(text, "PROBLEM STATUS");
  if (!problem && !startswith(text, "SOLUTION STATUS")) return KVR_RES_OK;
  const char *colon = std::strchr(text, ':');
  if (!colon) return KVR_RES_OK;
  std::string value(colon + 1);
  while (!value.empty() && isblank(value.front())) value.erase(0, 1);
  while (!value.empty() && (isblank(value.back()) || value.back() == '\n' || value.back() == '\r'))
    value.pop_back();
  // A text that names no status leaves it unknown.
  const int32_t v = statusnamed(task, problem, value.c_str());
  if (v >= 0) (problem ? prosta : solsta) = v;
  return KVR_RES_OK;
}

// The index of a named item: the task's name, or else the generic name the
// writer gives an item without a name ("C" or "X" and the one-based index).
int32_t solreader::lookup(bool constraint, const std::string &name, int32_t *index,
                          KVRrescode_enum *r) {
  int32_t found = 0;
  *r = constraint ? KVR_getconnameindex(task, name.c_str(), &found, index)
                  : KVR_getvarnameindex(task, name.c_str(), &found, index);
  if (*r != KVR_RES_OK || found) return found;
  const char prefix = constraint ? 'C' : 'X';
  if (name.size() < 2 || name[0] != prefix) return 0;
  int64_t k = 0;
  for (size_t t = 1; t < name.size(); ++t) {
    if (name[t] < '0' || name[t] > '9' || (t == 1 && name[t] == '0') || k > INT32_MAX) return 0;
    k = 10 * k + (name[t] - '0');
  }
  const int32_t n = constraint ? kovradat_getnumcon(task) : kovradat_getnumvar(task);
  if (k < 1 || k > n) return 0;
  const int32_t i = static_cast<int32_t>(k - 1);
  const char *own = constraint ? kovranam_getconname(task, i) : kovranam_getvarname(task, i);
  if (own && *own) return 0;
  *index = i;
  return 1;
}

KVRrescode_enum solreader::item(bool constraint, const dataline &d) {
  const char *objname = kovranam_getobjname(task);
  if (constraint && objname && *objname && d.name == objname) return KVR_RES_OK;
  if (!d.bad.empty())
    return rescode_report_err_sol_file_invalid_number(kSrc, __LINE__, task, d.bad.c_str());
  int32_t index = 0;
  KVRrescode_enum r = KVR_RES_OK;
  if (!lookup(constraint, d.name, &index, &r)) {
    if (r != KVR_RES_OK) return r;
    ++ignored;
    return rescode_report_wrn_undef_sol_file_name(kSrc, __LINE__, task,
                                                  constraint ? "constraint" : "variable",
                                                  d.name.c_str());
  }
  if (!d.numbers) {
    ++ignored;
    return KVR_RES_OK;
  }
  // Unknown and infinite keys do not describe a solution; KVR_strtosk reports
  // any other text it does not know.
  if (d.key == "**" || d.key == "UN")
    return rescode_report_err_inv_sk_str(kSrc, __LINE__, task, d.key.c_str());
  int32_t sk = KVR_SK_UNK;
  r = KVR_strtosk(task, d.key.c_str(), &sk);
  if (r != KVR_RES_OK) return r;
  values &v = constraint ? cons : vars;
  const size_t k = static_cast<size_t>(index);
  v.sk[k] = sk;
  v.x[k] = d.value[0];
  v.sl[k] = d.value[1];
  v.su[k] = d.value[2];
  v.sn[k] = d.value[3];
  return KVR_RES_OK;
}

KVRrescode_enum solreader::endsection(bool constraints) {
  const int32_t n = ignored;
  ignored = 0;
  if (n == 0) return KVR_RES_OK;
  return constraints ? rescode_report_wrn_sol_file_ignored_con(kSrc, __LINE__, task, n)
                     : rescode_report_wrn_sol_file_ignored_var(kSrc, __LINE__, task, n);
}

// The values read into the task's solution, with the statuses of the header.
void solreader::commit() {
  const int32_t numcon = kovradat_getnumcon(task), numvar = kovradat_getnumvar(task);
  for (int32_t i = 0; i < numcon; ++i) {
    const size_t k = static_cast<size_t>(i);
    kovrasol_getskc(task, whichsol)[i] = cons.sk[k];
    kovrasol_getxc(task, whichsol)[i] = cons.x[k];
    if (double *a = kovrasol_getslc(task, whichsol)) a[i] = cons.sl[k];
    if (double *a = kovrasol_getsuc(task, whichsol)) a[i] = cons.su[k];
    if (double *a = kovrasol_gety(task, whichsol)) a[i] = cons.sl[k] - cons.su[k];
  }
  for (int32_t j = 0; j < numvar; ++j) {
    const size_t k = static_cast<size_t>(j);
    kovrasol_getskx(task, whichsol)[j] = vars.sk[k];
    kovrasol_getxx(task, whichsol)[j] = vars.x[k];
    if (double *a = kovrasol_getslx(task, whichsol)) a[j] = vars.sl[k];
    if (double *a = kovrasol_getsux(task, whichsol)) a[j] = vars.su[k];
    if (double *a = kovrasol_getsnx(task, whichsol)) a[j] = vars.sn[k];
  }
}

KVRrescode_enum solreader::run(sysfile *file) {
  const int32_t numcon = kovradat_getnumcon(task), numvar = kovradat_getnumvar(task);
  cons.init(numcon);
  vars.init(numvar);
  const int32_t width = std::max(kovraparam_getintvalue(task, KVR_IPAR_SOL_READ_WIDTH), 2);
  const int32_t namewidth = kovraparam_getintvalue(task, KVR_IPAR_SOL_READ_NAME_WIDTH);
  std::vector<char> line(static_cast<size_t>(width) + 1);
  section s = kHeader;
  dataline d;
  int32_t status = 0;
  bool sawcons = false, sawvars = false;
  // The most fields of a data line in the section, and whether the last data
  // line had fewer: the writer's lines of a table have the same fields, and a
  // file cut inside its last line ends with a shorter one.
  int32_t mostfields = 0;
  bool lastshort = false;
  KVRrescode_enum r = KVR_RES_OK;
  while (r == KVR_RES_OK && s != kDone) {
    uint64_t len = 0;
    sysfile_readline(file, static_cast<uint64_t>(width), &len, line.data(), &status);
    if (status != 0) break;
    const char *text = line.data();
    switch (s) {
      case kHeader:
        // A file of a task without constraints has no constraint table.
        if (startswith(text, "CONSTRAINTS")) s = kConHeading, sawcons = true;
        if (startswith(text, "VARIABLES")) s = kVarHeading, sawvars = true;
        if (s == kHeader) r = headerline(text);
        continue;
      case kConHeading: s = kCons; continue;
      case kVarHeading: s = kVars; continue;
      case kSkipToVars:
      case kCons:
        if (startswith(text, "VARIABLES")) {
          r = endsection(true);
          s = kVarHeading;
          sawvars = true;
          mostfields = 0;
          continue;
        }
        // The table of affine conic constraints is not read.
        if (startswith(text, "AFFINE CONIC CONSTRAINTS")) s = kSkipToVars;
        if (s == kSkipToVars) continue;
        break;
      case kVars:
        // Nor is the table of matrix variables: it ends the variables.
        if (startswith(text, "SYMMETRIC MATRIX VARIABLES")) {
          s = kDone;
          continue;
        }
        break;
      case kDone: continue;
    }
    const char *p = text;
    while (isblank(*p)) ++p;
    if (*p == '\0' || *p == '*') continue;
    splitline(text, namewidth, &d);
    lastshort = d.fields < mostfields;
    mostfields = std::max(mostfields, d.fields);
    r = item(s == kCons, d);
  }
  if (r == KVR_RES_OK && status != 0 && status != SYSFILE_EOF) r = kovrasys_sysrescode(status);
  if (r != KVR_RES_OK) return r;
  // The writer writes both tables (the constraint table when there are
  // constraints): a file without them, or one whose last line is cut, is
  // cut short.
  if ((numcon > 0 && !sawcons) || (numvar > 0 && !sawvars) || lastshort)
    return rescode_report_err_end_of_file(kSrc, __LINE__, task);
  if (s == kCons || s == kSkipToVars) r = endsection(true);
  if (r == KVR_RES_OK && (s == kVars || s == kDone)) r = endsection(false);
  if (r != KVR_RES_OK) return r;
  if (!kovrasol_isdefined(task, whichsol)) {
    r = kovrasol_alloc(task, whichsol);
    if (r != KVR_RES_OK) return r;
  }
  commit();
  // Setting the bounds again brings the statuses in line with the values read.
  for (int32_t i = 0; r == KVR_RES_OK && i < numcon; ++i) {
    int32_t bk = 0;
    double bl = 0.0, bu = 0.0;
    r = KVR_getconbound(task, i, &bk, &bl, &bu);
    if (r == KVR_RES_OK) r = KVR_putconbound(task, i, bk, bl, bu);
  }
  for (int32_t j = 0; r == KVR_RES_OK && j < numvar; ++j) {
    int32_t bk = 0;
    double bl = 0.0, bu = 0.0;
    r = KVR_getvarbound(task, j, &bk, &bl, &bu);
    if (r == KVR_RES_OK) r = KVR_putvarbound(task, j, bk, bl, bu);
  }
  // The statuses last: putting bounds resets them.
  if (r == KVR_RES_OK) {
    kovrasol_putprosta(task, whichsol, prosta);
    kovrasol_putsolsta(task, whichsol, solsta);
  }
  return r;
}

}  // namespace

KVRrescode_enum kovrarsol_read(kvrtaskt *task, int32_t whichsol, sysfile *file) {
  solreader reader(task, whichsol);
  return reader.run(file);
}

KVRrescode_enum KVR_readsolution(kvrtask_t task, int32_t whichsol, const char *filename) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovrasys_checkwhichsol(task, whichsol);
  if (r != KVR_RES_OK) return r;
  static const int32_t kNameParam[3] = {KVR_SPAR_ITR_SOL_FILE_NAME, KVR_SPAR_BAS_SOL_FILE_NAME,
                                        KVR_SPAR_INT_SOL_FILE_NAME};
  const std::string name =
      filename && *filename ? filename : kovraparam_getstrvalue(task, kNameParam[whichsol]);
  msgtxt_openfile(task, name.c_str());
  sysfile *file = nullptr;
  int32_t status = 0;
  sysfile_open(task->sys, name.c_str(), 1, 1, 0, 0, SYSFILE_PLAIN, 0, &file, &status);
  if (status != 0) return kovrasys_sysrescode(status);
  msgtxt_readstarted(task);
  double start = 0.0;
  sysenv_gettime(task->sys, &start);
  r = kovrarsol_read(task, whichsol, file);
  double elapsed = 0.0;
  sysenv_elapsed(task->sys, &elapsed, nullptr, &start);
  msgtxt_readterminated(task, 0, 2, elapsed);
  sysfile_close(&file);
  return r;
}
