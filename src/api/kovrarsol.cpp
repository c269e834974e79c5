#include "api/kovrarsol.h"

#include <algorithm>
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
  // Fields 4 to 9; the limits (5 and 6) are not used.
  static const int kSlot[6] = {0, -1, -1, 1, 2, 3};
  std::fill(std::begin(d->value), std::end(d->value), 0.0);
  d->numbers = true;
  for (int f = 0; f < 6 && d->numbers; ++f) {
    const std::string text = token();
    if (text.empty()) break;
    if (kSlot[f] >= 0 && !cstr_todouble(text.c_str(), &d->value[kSlot[f]])) d->numbers = false;
  }
}

enum section { kHeader, kConHeading, kCons, kSkipToVars, kVarHeading, kVars, kDone };

class solreader {
 public:
  solreader(kvrtaskt *task, int32_t whichsol) : task(task), whichsol(whichsol) {}
  KVRrescode_enum run(sysfile *file);

 private:
  KVRrescode_enum item(bool constraint, const dataline &d);
  KVRrescode_enum endsection(bool constraints);

  kvrtaskt *task;
  int32_t whichsol;
  int32_t ignored = 0;
};

KVRrescode_enum solreader::item(bool constraint, const dataline &d) {
  const char *objname = kovranam_getobjname(task);
  if (constraint && objname && *objname && d.name == objname) return KVR_RES_OK;
  int32_t found = 0, index = 0;
  KVRrescode_enum r = constraint ? KVR_getconnameindex(task, d.name.c_str(), &found, &index)
                                 : KVR_getvarnameindex(task, d.name.c_str(), &found, &index);
  if (r != KVR_RES_OK) return r;
  if (!found) {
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
  const double x = d.value[0], sl = d.value[1], su = d.value[2], sn = d.value[3];
  if (constraint) {
    kovrasol_getskc(task, whichsol)[index] = sk;
    kovrasol_getxc(task, whichsol)[index] = x;
    if (double *a = kovrasol_getslc(task, whichsol)) a[index] = sl;
    if (double *a = kovrasol_getsuc(task, whichsol)) a[index] = su;
    if (double *a = kovrasol_gety(task, whichsol)) a[index] = sl - su;
  } else {
    kovrasol_getskx(task, whichsol)[index] = sk;
    kovrasol_getxx(task, whichsol)[index] = x;
    if (double *a = kovrasol_getslx(task, whichsol)) a[index] = sl;
    if (double *a = kovrasol_getsux(task, whichsol)) a[index] = su;
    if (double *a = kovrasol_getsnx(task, whichsol)) a[index] = sn;
  }
  return KVR_RES_OK;
}

KVRrescode_enum solreader::endsection(bool constraints) {
  const int32_t n = ignored;
  ignored = 0;
  if (n == 0) return KVR_RES_OK;
  return constraints ? rescode_report_wrn_sol_file_ignored_con(kSrc, __LINE__, task, n)
                     : rescode_report_wrn_sol_file_ignored_var(kSrc, __LINE__, task, n);
}

KVRrescode_enum solreader::run(sysfile *file) {
  if (!kovrasol_isdefined(task, whichsol)) {
    KVRrescode_enum r = kovrasol_alloc(task, whichsol);
    if (r != KVR_RES_OK) return r;
  }
  const int32_t numcon = kovradat_getnumcon(task), numvar = kovradat_getnumvar(task);
  auto zero = [](auto *a, int32_t n) {
    if (a) std::fill(a, a + n, 0);
  };
  zero(kovrasol_getskc(task, whichsol), numcon);
  zero(kovrasol_getxc(task, whichsol), numcon);
  zero(kovrasol_gety(task, whichsol), numcon);
  zero(kovrasol_getslc(task, whichsol), numcon);
  zero(kovrasol_getsuc(task, whichsol), numcon);
  zero(kovrasol_getskx(task, whichsol), numvar);
  zero(kovrasol_getxx(task, whichsol), numvar);
  zero(kovrasol_getslx(task, whichsol), numvar);
  zero(kovrasol_getsux(task, whichsol), numvar);
  zero(kovrasol_getsnx(task, whichsol), numvar);

  const int32_t width = std::max(kovraparam_getintvalue(task, KVR_IPAR_SOL_READ_WIDTH), 2);
  const int32_t namewidth = kovraparam_getintvalue(task, KVR_IPAR_SOL_READ_NAME_WIDTH);
  std::vector<char> line(static_cast<size_t>(width) + 1);
  section s = kHeader;
  dataline d;
  int32_t status = 0;
  KVRrescode_enum r = KVR_RES_OK;
  while (r == KVR_RES_OK && s != kDone) {
    uint64_t len = 0;
    sysfile_readline(file, static_cast<uint64_t>(width), &len, line.data(), &status);
    if (status != 0) break;
    const char *text = line.data();
    switch (s) {
      case kHeader:
        // A file of a task without constraints has no constraint table.
        if (startswith(text, "CONSTRAINTS")) s = kConHeading;
        if (startswith(text, "VARIABLES")) s = kVarHeading;
        continue;
      case kConHeading: s = kCons; continue;
      case kVarHeading: s = kVars; continue;
      case kSkipToVars:
      case kCons:
        if (startswith(text, "VARIABLES")) {
          r = endsection(true);
          s = kVarHeading;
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
    r = item(s == kCons, d);
  }
  if (r == KVR_RES_OK && status != 0 && status != SYSFILE_EOF) r = kovrasys_sysrescode(status);
  if (r != KVR_RES_OK) return r;
  if (s == kCons || s == kSkipToVars) r = endsection(true);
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
  if (r == KVR_RES_OK && (s == kVars || s == kDone)) r = endsection(false);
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
