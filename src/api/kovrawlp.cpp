/*
 * Turns a task into LP text: the public write entry wraps the target in a buffered stream, and a
 * writer object refuses what the format cannot hold before it emits objective, constraints, bounds
 * and integer list in that order. The refusal pass also loads the sizes and line width and settles
 * whether variables or constraints get generated names, so it has to run before the section
 * writers. Failing task calls travel as thrown codes up to the entry, which turns them into return
 * values and finally tests whether the target took the bytes.
 */
#include "api/kovrawlp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/kovra.h"
#include "api/kovranam.h"
#include "api/kovrarlp.h"
#include "api/rescode.h"
#include "cpub/fdio.h"
#include "cpub/gio.h"

static const char *const kSrc = "src/api/kovrawlp";

// Decides whether a name can stand unquoted in the file; null and empty names give 0. Checks uses
// it to choose generated names, writeobjective to choose quoting.
int32_t kovrawlp_isvalidname(const char *name) {
  if (!name || !*name) return 0;
  const auto first = [](int c) {
    // The range test comes first because strchr also finds the terminating zero, so c = 0 would
    // otherwise count as a listed character.
    return c >= 33 && c <= 126 && !(c >= '0' && c <= '9') && !std::strchr("*+-.:<=>[\\]^", c);
  };
  const unsigned char *p = reinterpret_cast<const unsigned char *>(name);
  // The reader neither begins a name with these nor takes a keyword as a name.
  if (!first(p[0]) || p[0] == '"' || p[0] == ')' || p[0] == '/') return 0;
  // Digits and the dot are barred only at the front: x.1 passes, while 1x and .x do not.
  for (++p; *p; ++p)
    if (!first(*p) && !(*p >= '0' && *p <= '9') && *p != '.') return 0;
  const std::string text(name);
  if (KVR::lp::keywordkind(text) != KVR::lp::TOKEN_STRING) return 0;
  // "subject to" would join a name subject (or subj) and a name to.
  std::string lower = text;
  for (char &c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "subj" || lower == "subject") return 0;
  return 1;
}

namespace KVR::lp {

namespace {

class Writer {
 public:
  // Both naming flags start from generic, but checks can later turn on either one alone.
  Writer(kvrtaskt *task, bool generic, KVR::IO::ostream &os)
      : task(task), generic(generic), genvars(generic), gencons(generic), os(os) {}
  KVRrescode_enum run();

 private:
  // Lets the section writers go without return codes. The exception is caught in kovrawlp_write;
  // whoever calls kovrawlp_writetask directly has to expect it.
  void call(KVRrescode_enum r) {
    if (r != KVR_RES_OK) throw r;
  }
  // Doubles print with {} as the shortest decimal that reads back to the same value, so 0.1 stays
  // 0.1. The iterator writes to the stream's buffer and reports nothing here; the outcome is
  // tested once, at the end of kovrawlp_write.
  template <typename... Args>
  void out(fmt::format_string<Args...> f, Args &&...args) {
    fmt::format_to(std::ostreambuf_iterator<char>(os), f, std::forward<Args>(args)...);
  }
  // Breaks between terms, never inside one, so a line may exceed the width by its last term. With
  // width 80, a line holding 81 bytes is ended before the next term, one holding 80 is not.
  void wrap(uint64_t &linestart) {
    if (os.bytecount() - linestart > static_cast<uint64_t>(width)) {
      os.put('\n');
      linestart = os.bytecount();
    }
  }
  // The result refers to the shared member name and is overwritten by the next call. Copy it first
  // when two names are needed at once, as writeterms does for a product.
  const std::string &varname(int32_t j) {
    if (genvars) {
      name = fmt::format("x{}", j);
    } else {
      const char *s = kovranam_getvarname(task, j);
      name = s ? s : "";
    }
    return name;
  }
  // Returns a copy, unlike varname, so a constraint's name survives later varname calls.
  std::string conname(int32_t i) {
    if (gencons) return fmt::format("con{}", i);
    const char *s = kovranam_getconname(task, i);
    return s ? s : "";
  }
  KVRrescode_enum checks();
  void writeterms(bool writezeros, int32_t nz, const int32_t *sub, const double *val, int64_t qnz,
                  const int32_t *qi, const int32_t *qj, const double *qv, uint64_t &linestart);
  void writeobjective();
  void writeconstraints();
  void writebounds();
  void writegeneral();

  kvrtaskt *task;
  bool generic, genvars, gencons;
  KVR::IO::ostream &os;
  // Replaced in checks by the line width parameter.
  int32_t width = 80;
  int32_t numvar = 0, numcon = 0;
  std::string name;
};

// Runs before any output, so a refused task leaves no partial text. A warning whose report returns
// something other than KVR_RES_OK also ends the writing with that code.
KVRrescode_enum Writer::checks() {
  int32_t ignore = 0;
  call(KVR_getintparam(task, KVR_IPAR_WRITE_IGNORE_INCOMPATIBLE_ITEMS, &ignore));
  call(KVR_getintparam(task, KVR_IPAR_WRITE_LP_LINE_WIDTH, &width));
  call(KVR_getnumvar(task, &numvar));
  call(KVR_getnumcon(task, &numcon));
  // With the ignore parameter set, these items are simply left out of the file. Free and ranged
  // constraints are refused below in either case.
  if (!ignore) {
    int32_t numbarvar = 0, numcone = 0;
    int64_t numdjc = 0, numacc = 0;
    call(KVR_getnumbarvar(task, &numbarvar));
    call(KVR_getnumcone(task, &numcone));
    call(KVR_getnumdjc(task, &numdjc));
    call(KVR_getnumacc(task, &numacc));
    if (numbarvar) return rescode_report_err_invalid_file_format_for_sym_mat(kSrc, __LINE__, task);
    if (numcone) return rescode_report_err_invalid_file_format_for_cones(kSrc, __LINE__, task);
    if (numdjc)
      return rescode_report_err_invalid_file_format_for_disjunctive_constraints(kSrc, __LINE__,
                                                                                 task);
    if (numacc)
      return rescode_report_err_invalid_file_format_for_affine_conic_constraints(kSrc, __LINE__,
                                                                                  task);
  }
  for (int32_t i = 0; i < numcon; ++i) {
    int32_t bk = 0;
    double bl = 0, bu = 0;
    call(KVR_getconbound(task, i, &bk, &bl, &bu));
    if (bk == KVR_BK_FR)
      return rescode_report_err_invalid_file_format_for_free_constraints(kSrc, __LINE__, task);
    if (bk == KVR_BK_RA)
      return rescode_report_err_invalid_file_format_for_ranged_constraints(kSrc, __LINE__, task);
  }
  // One duplicate or unusable name switches all variables, or all constraints, to generated names;
  // replacing just the bad one could clash with a user's own x3. The two kinds are settled
  // independently.
  if (!generic) {
    int32_t i1 = 0, i2 = 0;
    call(kovranam_findduplicate(task, KOVRANAM_VAR, &i1, &i2));
    // An index below the count means that a duplicate pair was found.
    if (i1 < numvar) {
      const char *s = kovranam_getvarname(task, i1);
      KVRrescode_enum r = rescode_report_wrn_write_lp_duplicate_var_names(kSrc, __LINE__, task, i1,
                                                                          i2, s ? s : "");
      if (r != KVR_RES_OK) return r;
      genvars = true;
    }
    call(kovranam_findduplicate(task, KOVRANAM_CON, &i1, &i2));
    if (i1 < numcon) {
      const char *s = kovranam_getconname(task, i1);
      KVRrescode_enum r = rescode_report_wrn_write_lp_duplicate_con_names(kSrc, __LINE__, task, i1,
                                                                          i2, s ? s : "");
      if (r != KVR_RES_OK) return r;
      gencons = true;
    }
    // The loop goes on after a bad name, so each one gets its own warning.
    for (int32_t j = 0; j < numvar; ++j) {
      const char *s = kovranam_getvarname(task, j);
      if (kovrawlp_isvalidname(s)) continue;
      KVRrescode_enum r =
          rescode_report_wrn_write_lp_invalid_var_names(kSrc, __LINE__, task, s ? s : "", j);
      if (r != KVR_RES_OK) return r;
      genvars = true;
    }
    for (int32_t i = 0; i < numcon; ++i) {
      const char *s = kovranam_getconname(task, i);
      if (kovrawlp_isvalidname(s)) continue;
      KVRrescode_enum r =
          rescode_report_wrn_write_lp_invalid_con_names(kSrc, __LINE__, task, s ? s : "", i);
      if (r != KVR_RES_OK) return r;
      gencons = true;
    }
  }
  // Beyond this point at least one variable exists, which writeconstraints needs when it names
  // variable 0 in an empty row.
  if (numvar == 0) return rescode_report_err_lp_empty(kSrc, __LINE__, task);
  return KVR_RES_OK;
}

// Writes the linear terms, then the quadratic ones in a bracket that is halved. With writezeros,
// zero coefficients are written as + 0 name; otherwise they are skipped. The caller's linestart
// moves along with the line breaks.
void Writer::writeterms(bool writezeros, int32_t nz, const int32_t *sub, const double *val,
                        int64_t qnz, const int32_t *qi, const int32_t *qj, const double *qv,
                        uint64_t &linestart) {
  for (int32_t k = 0; k < nz; ++k) {
    const double a = val[k];
    if (a == 0.0 && !writezeros) continue;
    wrap(linestart);
    const std::string &n = varname(sub[k]);
    if (a == 0.0)
      out(" + 0 {}", n);
    else if (std::fabs(a) == 1.0)
      out(" {} {}", a < 0 ? '-' : '+', n);
    else
      out(" {} {} {}", a < 0 ? '-' : '+', std::fabs(a), n);
  }
  if (qnz == 0) return;
  wrap(linestart);
  out(" + [");
  for (int64_t k = 0; k < qnz; ++k) {
    wrap(linestart);
    // An off-diagonal entry is stored once but stands for two symmetric ones, so it is doubled
    // inside the halved bracket. A diagonal 2 on x0 gives [ + 2 x0 ^ 2 ]/2, that is x0 squared; an
    // off-diagonal 3 gives 6 x1 * x0, that is 3 times the product.
    double w = qi[k] == qj[k] ? qv[k] : 2 * qv[k];
    out(" {} ", w >= 0 ? '+' : '-');
    if (w < 0) w = -w;
    if (w != 1.0) out("{} ", w);
    if (qi[k] == qj[k]) {
      out("{} ^ 2", varname(qi[k]));
    } else {
      const std::string first = varname(qi[k]);
      out("{} * {}", first, varname(qj[k]));
    }
  }
  out(" ]/2");
}

void Writer::writeobjective() {
  int32_t sense = 0;
  call(KVR_getobjsense(task, &sense));
  out("{}\n", sense == KVR_OBJECTIVE_SENSE_MAXIMIZE ? "maximize" : "minimize");
  uint64_t linestart = os.bytecount();
  std::string objname = "obj";
  // Depends on generic alone: the objective keeps its own name even when checks has switched
  // variables or constraints to generated ones.
  if (!generic) {
    const char *s = kovranam_getobjname(task);
    objname = s ? s : "";
  }
  if (objname.empty()) {
    out(" ");
  } else if (kovrawlp_isvalidname(objname.c_str())) {
    out(" {}: ", objname);
  } else if (objname.find('"') == std::string::npos &&
             objname.find('\xff') == std::string::npos) {
    // Not a plain name: quoted, so that it reads back.
    out(" \"{}\": ", objname);
  } else {
    out(" ");  // no form reads back; the reader names it obj
  }
  std::vector<double> c(numvar);
  std::vector<int32_t> sub(numvar);
  call(KVR_getc(task, c.data()));
  for (int32_t j = 0; j < numvar; ++j) sub[j] = j;
  int32_t qnz32 = 0;
  call(KVR_getnumqobjnz(task, &qnz32));
  std::vector<int32_t> qi(qnz32), qj(qnz32);
  std::vector<double> qv(qnz32);
  int64_t qnz = 0;
  if (qnz32) call(KVR_getqobj64(task, qnz32, &qnz, qi.data(), qj.data(), qv.data()));
  // Zeros are written here, so every variable appears in the objective in index order, even one
  // used nowhere else.
  writeterms(true, numvar, sub.data(), c.data(), qnz, qi.data(), qj.data(), qv.data(), linestart);
  double cfix = 0;
  call(KVR_getcfix(task, &cfix));
  // Follows the closed bracket, so the constant is not halved.
  if (cfix != 0.0) out(" {} {}", cfix < 0 ? '-' : '+', std::fabs(cfix));
  out("\n");
}

void Writer::writeconstraints() {
  if (numcon == 0) return;
  out("subject to\n");
  // A first pass finds the largest row, so that one set of buffers serves all rows.
  int32_t maxnz = 0;
  int64_t maxq = 0;
  for (int32_t i = 0; i < numcon; ++i) {
    int32_t nz = 0;
    int64_t q = 0;
    call(KVR_getarownumnz(task, i, &nz));
    call(KVR_getnumqconknz64(task, i, &q));
    maxnz = std::max(maxnz, nz);
    maxq = std::max(maxq, q);
  }
  std::vector<int32_t> sub(maxnz), qi(maxq), qj(maxq);
  std::vector<double> val(maxnz), qv(maxq);
  for (int32_t i = 0; i < numcon; ++i) {
    uint64_t linestart = os.bytecount();
    const std::string n = conname(i);
    if (n.empty())
      out(" ");
    else
      out(" {}: ", n);
    int32_t nz = 0;
    int64_t qnz = 0;
    call(KVR_getarow(task, i, &nz, sub.data(), val.data()));
    // When no row has quadratic terms the call is skipped and qnz stays 0.
    if (maxq) call(KVR_getqconk64(task, i, maxq, &qnz, qi.data(), qj.data(), qv.data()));
    writeterms(false, nz, sub.data(), val.data(), qnz, qi.data(), qj.data(), qv.data(), linestart);
    // A row without terms gets a zero term on the first variable: other LP
    // readers refuse a relation with nothing before it, and the zero reads
    // back as the same empty row.
    if (qnz == 0 && std::all_of(val.data(), val.data() + nz, [](double a) { return a == 0.0; }))
      out(" 0 {}", varname(0));
    // Checks has refused free and ranged rows, so the last branch below handles equalities, where
    // bl is the right-hand side.
    int32_t bk = 0;
    double bl = 0, bu = 0;
    call(KVR_getconbound(task, i, &bk, &bl, &bu));
    if (bk == KVR_BK_LO)
      out(" >= {}\n", bl);
    else if (bk == KVR_BK_UP)
      out(" <= {}\n", bu);
    else
      out(" = {}\n", bl);
  }
}

// Each variable gets an explicit line, so nothing rests on a reader's default bounds. The last
// branch serves both ranged and fixed variables; one fixed at 3 becomes 3 <= x <= 3.
void Writer::writebounds() {
  out("bounds\n");
  for (int32_t j = 0; j < numvar; ++j) {
    int32_t bk = 0;
    double bl = 0, bu = 0;
    call(KVR_getvarbound(task, j, &bk, &bl, &bu));
    const std::string &n = varname(j);
    if (bk == KVR_BK_LO)
      out(" {} <= {} <= +infinity\n", bl, n);
    else if (bk == KVR_BK_UP)
      out(" -infinity <= {} <= {}\n", n, bu);
    else if (bk == KVR_BK_FR)
      out(" {} free\n", n);
    else
      out(" {} <= {} <= {}\n", bl, n, bu);
  }
}

void Writer::writegeneral() {
  bool any = false;
  uint64_t linestart = 0;
  for (int32_t j = 0; j < numvar; ++j) {
    int32_t type = 0;
    call(KVR_getvartype(task, j, &type));
    if (type != KVR_VAR_TYPE_INT) continue;
    // The section header waits for the first integer variable, so a purely continuous task has no
    // such section.
    if (!any) {
      out("general\n");
      linestart = os.bytecount();
      out(" ");
      any = true;
    }
    if (os.bytecount() - linestart > static_cast<uint64_t>(width)) {
      out("\n");
      linestart = os.bytecount();
      out(" ");
    }
    out(" {}", varname(j));
  }
  if (any) out("\n");
}

KVRrescode_enum Writer::run() {
  KVRrescode_enum r = checks();
  if (r != KVR_RES_OK) return r;
  int32_t major = 0, minor = 0, revision = 0;
  call(KVR_getversion(&major, &minor, &revision));
  out("\\ Created by KOVRA version {}.{}.{}\n", major, minor, revision);
  writeobjective();
  writeconstraints();
  writebounds();
  writegeneral();
  out("end\n");
  return KVR_RES_OK;
}

}  // namespace

}  // namespace KVR::lp

// Neither finishes the stream nor tests for lost bytes; both are left to the caller.
KVRrescode_enum kovrawlp_writetask(kvrtaskt *task, int32_t generic, KVR::IO::ostream &os) {
  KVR::lp::Writer writer(task, generic != 0, os);
  return writer.run();
}

KVRrescode_enum kovrawlp_write(kvrtaskt *task, int32_t generic, KVR::IO::AbstractWriter *writer) {
  try {
    if (generic) {
      KVRrescode_enum r = rescode_report_wrn_using_generic_names(kSrc, __LINE__, task);
      if (r != KVR_RES_OK) return r;
    }
    KVRrescode_enum r = KVR_RES_OK;
    bool ok = true;
    {
      // The block ends the stream's life before writer->failed is read, so that test comes after
      // the last bytes were passed on.
      KVR::IO::ostream os(writer);
      r = kovrawlp_writetask(task, generic, os);
      ok = os.finish() && !os.fail();
    }
    // An error from the task takes precedence over a failed write.
    if (r != KVR_RES_OK) return r;
    // A target that refused bytes holds an incomplete file.
    if (!ok || writer->failed) return rescode_report_err_writing_file(kSrc, __LINE__, task);
    return KVR_RES_OK;
  } catch (KVRrescode_enum code) {
    // Returned as thrown, with no further report here, unlike the two handlers below.
    return code;
  } catch (const std::bad_alloc &) {
    return rescode_report_err_space(kSrc, __LINE__, task);
  } catch (...) {
    return rescode_report_err_unknown(kSrc, __LINE__, task);
  }
}
