#include "api/kovrawjson.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "api/constnames.h"
#include "api/kovra.h"
#include "api/kovraacc.h"
#include "api/kovradat.h"
#include "api/kovrainfo.h"
#include "api/kovraio.h"
#include "api/kovranam.h"
#include "api/kovraparam.h"
#include "api/kovradef.h"
#include "api/kovrasys.h"
#include "api/msgtxt.h"
#include "api/paramtable.h"
#include "api/rescode.h"
#include "cpub/fdio.h"
#include "cpub/systime.h"
#include "cpub/zio.h"

static const char *const kSrc = "src/api/kovrawjson";

namespace KVR::json {

void Emitter::newline(int32_t extra) {
  if (!pretty) return;
  raw('\n');
  for (int32_t k = depth * indent + extra; k > 0; --k) raw(' ');
}

void Emitter::writekey(std::string_view key) {
  writestring(key);
  raw(':');
}

void Emitter::beginmember(std::string_view key, bool separator) {
  ++depth;
  if (separator) raw(',');
  newline(0);
  writekey(key);
}

void Emitter::writestring(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  raw('"');
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': raw("\\\""); break;
      case '\\': raw("\\\\"); break;
      case '\b': raw("\\b"); break;
      case '\f': raw("\\f"); break;
      case '\n': raw("\\n"); break;
      case '\r': raw("\\r"); break;
      case '\t': raw("\\t"); break;
      default:
        if (c < 0x20) {
          raw("\\u00");
          raw(kHex[c >> 4]);
          raw(kHex[c & 15]);
        } else {
          raw(ch);
        }
    }
  }
  raw('"');
}

namespace {

// Decimal digits of a magnitude, two at a time, into the end of buf; the
// first digit's position.
char *digits(uint64_t v, char *end) {
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char *p = end;
  while (v >= 100) {
    const unsigned k = static_cast<unsigned>(v % 100) * 2;
    v /= 100;
    *--p = kPairs[k + 1];
    *--p = kPairs[k];
  }
  if (v >= 10) {
    const unsigned k = static_cast<unsigned>(v) * 2;
    *--p = kPairs[k + 1];
    *--p = kPairs[k];
  } else {
    *--p = static_cast<char>('0' + v);
  }
  return p;
}

}  // namespace

void Emitter::writeint(int64_t value) {
  char buf[24];
  char *end = buf + sizeof buf;
  // The magnitude in unsigned arithmetic: the most negative value has none
  // in signed.
  const uint64_t magnitude =
      value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
  char *p = digits(magnitude, end);
  if (value < 0) *--p = '-';
  raw(std::string_view(p, static_cast<size_t>(end - p)));
}

void Emitter::writeint(int32_t value) { writeint(static_cast<int64_t>(value)); }

void Emitter::writedouble(double value) {
  if (!std::isfinite(value)) {
    // Infinities and NaNs have no JSON number; they are written as nan with
    // the sign bit, which no reader takes for a number.
    raw(std::signbit(value) ? "-nan" : "nan");
    return;
  }
  // The shortest text that reads back as the same double, in fixed notation
  // for decimal exponents -4..15 and in exponent notation otherwise.
  char buf[40];
  const auto r = fmt::format_to_n(buf, sizeof buf, "{}", value);
  raw(std::string_view(buf, static_cast<size_t>(r.out - buf)));
}

void Emitter::writearray(const int32_t *values, size_t n) {
  raw('[');
  for (size_t k = 0; k < n; ++k) {
    if (k) raw(',');
    writeint(values[k]);
  }
  raw(']');
}

void Emitter::writearray(const int64_t *values, size_t n) {
  raw('[');
  for (size_t k = 0; k < n; ++k) {
    if (k) raw(',');
    writeint(values[k]);
  }
  raw(']');
}

void Emitter::writearray(const double *values, size_t n) {
  raw('[');
  for (size_t k = 0; k < n; ++k) {
    if (k) raw(',');
    writedouble(values[k]);
  }
  raw(']');
}

void Emitter::writekeyvalue(std::string_view key, int32_t value) {
  writekey(key);
  writeint(value);
}

void Emitter::writekeyvalue(std::string_view key, int64_t value) {
  writekey(key);
  writeint(value);
}

namespace {

// Closes an object or array that a writer opened, also when an exception
// leaves the writer: then the closing characters are written as far as the
// target still takes them, and a second failure is not raised.
class closer {
 public:
  // newline: the object's line break before the closing character; member:
  // the member begun for it ends with it.
  closer(Emitter &e, char closing, bool newline, bool member)
      : e(e), closing(closing), newline(newline), member(member) {}
  closer(const closer &) = delete;
  closer &operator=(const closer &) = delete;
  void close() {
    done = true;
    if (newline) e.newline(0);
    e.raw(closing);
    if (member) e.endmember();
  }
  ~closer() {
    if (done) return;
    try {
      close();
    } catch (...) {
      // The exception in flight is the one that counts.
    }
  }

 private:
  Emitter &e;
  char closing;
  bool newline, member;
  bool done = false;
};

void check(KVRrescode_enum r) {
  if (r != KVR_RES_OK) throw r;
}

template <typename T>
using scratch = std::vector<T, IO::envallocator<T>>;

}  // namespace

}  // namespace KVR::json

// ---------------------------------------------------------------- words

namespace {

template <size_t N>
const char *word(const char *const (&table)[N], int32_t value) {
  return value >= 0 && static_cast<size_t>(value) < N ? table[value] : "";
}

const char *const kBoundKeys[] = {"lo", "up", "fx", "fr", "ra"};
const char *const kVarTypes[] = {"cont", "int"};
const char *const kObjSenses[] = {"min", "max"};
const char *const kConeTypes[] = {"quad", "rquad", "pexp", "dexp", "ppow", "dpow", "zero"};
const char *const kDomainTypes[] = {"r",    "rzero", "rplus", "rminus", "quad",  "rquad",  "pexp",
                                    "dexp", "ppow",  "dpow",  "pgeom",  "dgeom", "svecpsd"};
const char *const kSolTypes[] = {"interior", "basic", "integer"};
const char *const kProSta[] = {"unknown",     "prim_and_dual_feas",
                               "prim_feas",   "dual_feas",
                               "prim_infeas", "dual_infeas",
                               "prim_and_dual_infeas", "ill_posed",
                               "prim_infeas_or_unbounded"};
const char *const kSolSta[] = {"unknown",           "optimal",
                               "prim_feas",         "dual_feas",
                               "prim_and_dual_feas", "prim_infeas_cer",
                               "dual_infeas_cer",   "prim_illposed_cer",
                               "dual_illposed_cer", "integer_optimal"};
const char *const kStaKeys[] = {"unk", "bas", "supbas", "low", "upr", "fix", "inf"};

}  // namespace

std::string kovrawjson_boundkeyword(int32_t v) { return word(kBoundKeys, v); }
std::string kovrawjson_vartypeword(int32_t v) { return word(kVarTypes, v); }
std::string kovrawjson_objsenseword(int32_t v) { return word(kObjSenses, v); }
std::string kovrawjson_conetypeword(int32_t v) { return word(kConeTypes, v); }
std::string kovrawjson_domaintypeword(int32_t v) { return word(kDomainTypes, v); }
std::string kovrawjson_soltypeword(int32_t v) { return word(kSolTypes, v); }
std::string kovrawjson_prostaword(int32_t v) { return word(kProSta, v); }
std::string kovrawjson_solstaword(int32_t v) { return word(kSolSta, v); }
std::string kovrawjson_stakeyword(int32_t v) { return word(kStaKeys, v); }

std::vector<int32_t> kovrawjson_versiontriple() {
  std::vector<int32_t> v(3, 0);
  KVR::json::check(KVR_getversion(&v[0], &v[1], &v[2]));
  return v;
}

// ---------------------------------------------------------------- parameters, information

using KVR::json::closer;
using KVR::json::Emitter;

bool kovrawjson_writeparameters(kvrtaskt *task, Emitter &e, bool separator) {
  e.beginmember("Task/parameters", separator);
  e.raw('{');
  closer end(e, '}', true, true);
  kovrawjson_writedparam(task, e, kovrawjson_writeiparam(task, e, false));
  end.close();
  return true;
}

bool kovrawjson_writeiparam(kvrtaskt *task, Emitter &e, bool separator) {
  e.beginmember("iparam", separator);
  e.raw('{');
  closer end(e, '}', true, true);
  for (int32_t i = 0; i < PARAMTABLE_NUMINT; ++i) {
    int32_t value = 0;
    KVR::json::check(KVR_getintparam(task, i, &value));
    const char *name = nullptr, *prefix = nullptr, *symbol = nullptr;
    constnames_iparamsymbol(i, value, &name, &prefix, &symbol);
    const char *key = name ? name : "";
    if (symbol) {
      std::string text = prefix ? prefix : "";
      text += symbol;
      e.writemember(key, text, i > 0);
    } else {
      e.writemember(key, value, i > 0);
    }
  }
  end.close();
  return true;
}

bool kovrawjson_writedparam(kvrtaskt *task, Emitter &e, bool separator) {
  e.beginmember("dparam", separator);
  e.raw('{');
  closer end(e, '}', true, true);
  for (int32_t i = 0; i < PARAMTABLE_NUMDOU; ++i) {
    double value = 0.0;
    KVR::json::check(KVR_getdouparam(task, i, &value));
    const char *name = constnames_dparamtostr(i);
    e.writemember(name ? name : "", value, i > 0);
  }
  end.close();
  return true;
}

namespace {

template <typename Namer, typename Value>
void writeitems(Emitter &e, const char *key, bool separator, int32_t count, Namer name,
                Value value) {
  e.beginmember(key, separator);
  e.raw('{');
  closer end(e, '}', true, true);
  for (int32_t i = 0; i < count; ++i) {
    const char *n = name(i);
    e.writemember(n ? n : "", value(i), i > 0);
  }
  end.close();
}

}  // namespace

bool kovrawjson_writeinformation(kvrtaskt *task, Emitter &e, bool separator) {
  e.beginmember("Task/information", separator);
  e.raw('{');
  closer end(e, '}', true, true);
  writeitems(e, "int32", false, KOVRAINFO_NUMIINF, constnames_iinfitemtostr,
             [&](int32_t i) { return kovrainfo_getiinf(task, i); });
  writeitems(e, "int64", true, KOVRAINFO_NUMLIINF, constnames_liinfitemtostr,
             [&](int32_t i) { return kovrainfo_getliinf(task, i); });
  writeitems(e, "double", true, KOVRAINFO_NUMDINF, constnames_dinfitemtostr,
             [&](int32_t i) { return kovrainfo_getdinf(task, i); });
  end.close();
  return true;
}

// ---------------------------------------------------------------- solutions

namespace {

void writekeys(Emitter &e, const char *key, const int32_t *keys, size_t n) {
  e.beginmember(key, true);
  e.endmember();
  e.raw('[');
  for (size_t k = 0; k < n; ++k) {
    if (k) e.raw(',');
    e.writestring(word(kStaKeys, keys[k]));
  }
  e.raw(']');
}

// An array of rows; row(i, buffer) fills row i, whose length is len(i).
template <typename Len, typename Row>
void writerows(Emitter &e, const char *key, int64_t count, Len len, Row row,
               KVR::json::scratch<double> &buffer) {
  e.beginmember(key, true);
  e.raw('[');
  closer end(e, ']', false, true);
  for (int64_t i = 0; i < count; ++i) {
    if (i) {
      e.raw(',');
      e.newline(8);  // under the first row: the key, its quotes, the colon and the bracket
    }
    const int64_t n = len(i);
    if (static_cast<uint64_t>(n) > buffer.size()) buffer.resize(static_cast<size_t>(n));
    std::fill_n(buffer.begin(), n, 0.0);
    if (n > 0) row(i, buffer.data());
    e.writearray(buffer.data(), static_cast<size_t>(n));
  }
  end.close();
}

}  // namespace

bool kovrawjson_writeonesolution(kvrtaskt *task, Emitter &e, int32_t whichsol, bool separator) {
  using KVR::json::check;
  using KVR::json::scratch;
  int32_t defined = 0;
  check(KVR_solutiondef(task, whichsol, &defined));
  if (!defined) return separator;
  sysenv *env = task->sys;
  const bool interior = whichsol == KVR_SOL_ITR, integer = whichsol == KVR_SOL_ITG;
  const int32_t n = kovradat_getnumvar(task), m = kovradat_getnumcon(task),
                k = kovradat_getnumcone(task), b = kovradat_getnumbarvar(task);
  const int64_t a = kovraacc_getnumacc(task);
  const KVR::IO::envallocator<int32_t> ialloc(env);
  const KVR::IO::envallocator<double> dalloc(env);
  scratch<int32_t> skc(static_cast<size_t>(m), 0, ialloc), skx(static_cast<size_t>(n), 0, ialloc),
      skn(static_cast<size_t>(k), 0, ialloc);
  scratch<double> xc(static_cast<size_t>(m), 0.0, dalloc), y(xc), slc(xc), suc(xc);
  scratch<double> xx(static_cast<size_t>(n), 0.0, dalloc), slx(xx), sux(xx), snx(xx);
  int32_t prosta = 0, solsta = 0;
  check(KVR_getsolution(task, whichsol, &prosta, &solsta, skc.data(), skx.data(), skn.data(),
                        xc.data(), xx.data(), y.data(), slc.data(), suc.data(), slx.data(),
                        sux.data(), snx.data()));

  e.beginmember(word(kSolTypes, whichsol), separator);
  e.raw('{');
  closer end(e, '}', true, true);
  e.writemember("prosta", word(kProSta, prosta), false);
  e.writemember("solsta", word(kSolSta, solsta), true);
  if (m > 0) writekeys(e, "skc", skc.data(), skc.size());
  if (n > 0) writekeys(e, "skx", skx.data(), skx.size());
  if (interior && k > 0) writekeys(e, "skn", skn.data(), skn.size());
  if (n > 0) e.writemember("xx", xx, true);
  if (m > 0) e.writemember("xc", xc, true);
  if (!integer && m > 0) {
    e.writemember("y", y, true);
    e.writemember("slc", slc, true);
    e.writemember("suc", suc, true);
  }
  if (!integer && n > 0) {
    e.writemember("slx", slx, true);
    e.writemember("sux", sux, true);
  }
  if (interior && n > 0) e.writemember("snx", snx, true);
  scratch<double> row(dalloc);
  if (interior && a > 0)
    writerows(
        e, "doty", a, [&](int64_t i) { return kovraacc_getdim(task, i); },
        [&](int64_t i, double *v) { check(KVR_getaccdoty(task, KVR_SOL_ITR, i, v)); }, row);
  if (interior && b > 0) {
    auto len = [&](int64_t j) {
      int64_t l = 0;
      check(KVR_getlenbarvarj(task, static_cast<int32_t>(j), &l));
      return l;
    };
    writerows(
        e, "barx", b, len,
        [&](int64_t j, double *v) {
          check(KVR_getbarxj(task, KVR_SOL_ITR, static_cast<int32_t>(j), v));
        },
        row);
    writerows(
        e, "bars", b, len,
        [&](int64_t j, double *v) {
          check(KVR_getbarsj(task, KVR_SOL_ITR, static_cast<int32_t>(j), v));
        },
        row);
  }
  end.close();
  return true;
}

bool kovrawjson_writesolutions(kvrtaskt *task, Emitter &e, bool separator) {
  int32_t defined[3] = {0, 0, 0};
  for (int32_t w : {KVR_SOL_BAS, KVR_SOL_ITR, KVR_SOL_ITG})
    KVR::json::check(KVR_solutiondef(task, w, &defined[w]));
  if (!defined[0] && !defined[1] && !defined[2]) return separator;
  e.beginmember("Task/solutions", separator);
  e.raw('{');
  closer end(e, '}', true, true);
  bool sep = false;
  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG})
    sep = kovrawjson_writeonesolution(task, e, w, sep);
  end.close();
  return true;
}

// ---------------------------------------------------------------- the document

namespace {

const char *const kSolutionSchema = "https://kovra.org/json/solution/schema#";

}  // namespace

void kovrawjson_writesolution(kvrtaskt *task, KVR::IO::AbstractWriter *writer) {
  KVR::IO::BufferedWriter buffered(writer, 32768);
  {
    Emitter e(task, &buffered, kovraparam_getintvalue(task, KVR_IPAR_WRITE_JSON_INDENTATION) == 1);
    e.raw('{');
    closer end(e, '}', true, false);
    e.writemember("$schema", kSolutionSchema, false);
    const char *name = kovranam_gettaskname(task);
    e.writemember("Task/name", name ? name : "", true);
    kovrawjson_writeinformation(task, e, kovrawjson_writesolutions(task, e, true));
    end.close();
  }
  // A target that took fewer bytes than offered has lost part of the
  // document: that is a write failure, not a shorter document.
  buffered.flush();
  if (writer->failed) throw KVR::IO::OutputError(kSrc, __LINE__);
}

namespace {

KVRrescode_enum caughtcode(kvrtaskt *task, const char *filename) {
  try {
    throw;
  } catch (const KVR::IO::OutputError &) {
    return rescode_report_err_file_write(kSrc, __LINE__, task, filename);
  } catch (...) {
    return rescode_report_err_unknown(kSrc, __LINE__, task);
  }
}

}  // namespace

KVRrescode_enum KVR_writejsonsol(kvrtask_t task, const char *filename) {
  KVRrescode_enum r = kovradef_checktask(task);
  if (r != KVR_RES_OK) return r;
  if (!filename || !*filename)
    return rescode_report_err_invalid_file_name(kSrc, __LINE__, task, filename ? filename : "");
  // A copy: a response handler may change what the name points to.
  const std::string path = filename;
  const int32_t compress = kovraio_compressfromname(path.c_str());
  if (kovraparam_getintvalue(task, KVR_IPAR_LOG_LOCAL_INFO) == 1)
    msgtxt_openfile(task, path.c_str());

  KVR::IO::StreamChain chain;
  int32_t error = 0;
  KVR::IO::AbstractWriter *target = fdio_newfilewriter(task->sys, &error, path.c_str(), 0, 0);
  if (!target) {
    switch (kovrasys_sysrescode(error)) {
      case KVR_RES_ERR_SPACE: r = rescode_report_err_space(kSrc, __LINE__, task); break;
      case KVR_RES_ERR_FILE_OPEN:
        r = rescode_report_err_file_open(kSrc, __LINE__, task, path.c_str());
        break;
      default: r = rescode_report_err_unknown(kSrc, __LINE__, task);
    }
  } else {
    chain.add(target);
    if (compress == KVR_COMPRESS_GZIP || compress == KVR_COMPRESS_ZSTD) {
      target = compress == KVR_COMPRESS_ZSTD ? zio_newzstdwriter(target, 3)
                                             : zio_newgzipwriter(target, 3);
      if (target)
        chain.add(target);
      else
        r = rescode_report_err_space(kSrc, __LINE__, task);
    }
  }

  double start = 0.0;
  sysenv_gettime(task->sys, &start);
  msgtxt_writestarted(task);
  if (r == KVR_RES_OK) {
    try {
      kovrawjson_writesolution(task, target);
      chain.closewriters();
    } catch (...) {
      return caughtcode(task, path.c_str());
    }
  }
  double elapsed = 0.0;
  sysenv_elapsed(task->sys, &elapsed, nullptr, &start);
  msgtxt_writeterminated(task, 0, 2, elapsed);
  return r;
}
