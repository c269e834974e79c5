/*
 * Turns a task, or just its solutions and information items, into a JSON document that an Emitter
 * sends to a byte writer. A section writer fetches its data through the task's getters into
 * scratch vectors and writes one member. It returns whether the next member needs a comma in
 * front, so a section with nothing to write hands back the separator it was given, and callers
 * chain these results. Failures travel as exceptions: check throws response codes, closer objects
 * end the open brackets during unwinding, and the entry points that return a code turn the
 * exception into one. Both kinds of document pass through writedocument, which adds the head,
 * flushes the buffer and then tests the target for lost bytes.
 */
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
#include "api/kovradjc.h"
#include "api/kovradomain.h"
#include "api/kovraafe.h"
#include "api/kovrainput.h"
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

// Does nothing in compact form, so callers need not test pretty themselves. The extra width lines
// up the rows of a list: at depth 2 with an indent of 2, an extra of 8 gives 12 spaces.
void Emitter::newline(int32_t extra) {
  if (!pretty) return;
  raw('\n');
  for (int32_t k = depth * indent + extra; k > 0; --k) raw(' ');
}

void Emitter::writekey(std::string_view key) {
  writestring(key);
  raw(':');
}

// Depth goes up before the line break, so the key stands one level inside the enclosing bracket,
// and the comma goes out first so that it ends the previous line. Depth stays raised while the
// value is written, which is why a closer's newline(0) puts the closing bracket straight under
// this key.
void Emitter::beginmember(std::string_view key, bool separator) {
  ++depth;
  if (separator) raw(',');
  newline(0);
  writekey(key);
}

// Writes the text as a quoted JSON string. The quote, the backslash and the control characters
// below 0x20 are escaped; other bytes, those of multi-byte UTF-8 sequences included, pass through
// unchanged.
void Emitter::writestring(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  raw('"');
  for (char ch : text) {
    // Where char is signed, a byte from 0x80 up would be negative, pass the test below 0x20 and be
    // escaped as a control character. The unsigned copy prevents that and also keeps the kHex
    // index within 0 to 15.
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
  // Takes the lowest two digits per round and fills the buffer backwards. For 12345 it stores 45,
  // then 23, and leaves v = 1 for the single-digit branch below; the result starts at that 1. Zero
  // skips the loop and gives one digit 0.
  while (v >= 100) {
    const unsigned k = static_cast<unsigned>(v % 100) * 2;
    v /= 100;
    *--p = kPairs[k + 1];
    *--p = kPairs[k];
  }
  // Here v is below 100. Two digits come from the table once more, while a single digit must not,
  // since the table would give it a leading zero, which JSON numbers may not have.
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
  // A 64-bit magnitude has at most 20 digits, so with the sign 21 characters are the longest case.
  // Nothing here relies on a terminating null: the text runs from p to end.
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
    // JSON has no number for infinities and NaNs: they travel as strings,
    // which the readers of these documents take in any number position.
    raw(std::isnan(value) ? "\"nan\"" : value > 0 ? "\"inf\"" : "\"-inf\"");
    return;
  }
  // The shortest text that reads back as the same double, in fixed notation
  // for decimal exponents -4..15 and in exponent notation otherwise.
  char buf[40];
  // format_to_n stops at the end of buf and adds no terminator, so the length has to come from
  // r.out, the position after the last character stored.
  const auto r = fmt::format_to_n(buf, sizeof buf, "{}", value);
  raw(std::string_view(buf, static_cast<size_t>(r.out - buf)));
}

// Arrays stay on one line in pretty form too, and n = 0 gives an empty pair of brackets without
// reading values.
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

// Unlike a member started with beginmember, this pair brings no comma, no line break and no change
// of depth. The caller writes the commas, as kovrawjson_writetaskinfo does.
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
  // With copying deleted and no move available, a closer returned by openobject or openlist is
  // built directly in the caller's variable. A second object for the same bracket would write the
  // closing character twice when it is destroyed.
  closer(const closer &) = delete;
  closer &operator=(const closer &) = delete;
  void close() {
    // Set before anything is written: if a write below throws, the destructor runs during
    // unwinding and must not try to close the same bracket again.
    done = true;
    if (newline) e.newline(0);
    e.raw(closing);
    if (member) e.endmember();
  }
  // Normal paths call close() themselves, so this acts when an exception skips that call. Nested
  // closers are destroyed innermost first, which keeps the brackets paired. The catch is required,
  // because an exception leaving a destructor ends the program.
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

// Turns a failing response code into an exception carrying that code, so the section writers need
// no error paths of their own. Whoever calls them must be ready to catch it; kovrawjson_writedata
// and KVR_writejsonsol do so with their catch-all handlers.
void check(KVRrescode_enum r) {
  if (r != KVR_RES_OK) throw r;
}

// A vector whose memory comes from the task's environment. It has to be constructed with an
// allocator made from that environment, as zeros does; a copy of an existing scratch vector takes
// its allocator from the source.
template <typename T>
using scratch = std::vector<T, IO::envallocator<T>>;

}  // namespace

}  // namespace KVR::json

// ---------------------------------------------------------------- words

namespace {

// Looks a code up in a table whose length N comes from the array type, so a longer table needs no
// change here. A negative value or one past the end gives an empty string: with the two entries of
// kVarTypes, 1 gives "int" and 2 gives "".
template <size_t N>
const char *word(const char *const (&table)[N], int32_t value) {
  return value >= 0 && static_cast<size_t>(value) < N ? table[value] : "";
}

// In this and the following tables a word's position is the numeric value of its code. Reordering
// or inserting entries changes what is written for existing codes; a new code goes at the position
// equal to its value.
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

// These functions give code elsewhere the same words that the writers here use, as strings of
// their own. A value outside its table yields an empty string and no error.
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

// The inner call is an argument and therefore runs first, so "iparam" precedes "dparam" in the
// text. Its result, true, is then the separator that puts the comma between the two.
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
    // A value that has a symbolic name is written as a string, prefix and symbol joined; other
    // values go out as plain integers. A reader must thus accept both forms for an integer
    // parameter.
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

// Writes one object with a member for each index below count. name and value are called with the
// same index, and the type that value returns selects the writemember overload, so one template
// serves the 32-bit, 64-bit and floating-point items.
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

// Writes the status keys as words on one line. The member's depth is given back before the
// bracket, which does no harm because no line break follows until the array is complete. The comma
// before the key is fixed, so this cannot write an object's first member.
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
      // The 8 fits keys of four letters: 4 letters, 2 quotes, the colon and the bracket. The keys
      // used, "doty", "barx" and "bars", all have that length; a key of another length would put
      // later rows out of line.
      e.newline(8);  // under the first row: the key, its quotes, the colon and the bracket
    }
    const int64_t n = len(i);
    // One buffer serves the rows and only grows, so it can be longer than the current row and
    // still hold values of an earlier one. Hence the first n elements are cleared and the row is
    // written with n, not with the buffer's size.
    if (static_cast<uint64_t>(n) > buffer.size()) buffer.resize(static_cast<size_t>(n));
    std::fill_n(buffer.begin(), n, 0.0);
    if (n > 0) row(i, buffer.data());
    e.writearray(buffer.data(), static_cast<size_t>(n));
  }
  end.close();
}

}  // namespace

// Writes one solution, or nothing when it is not defined, in which case the separator goes back
// unchanged. The status and the vectors are fetched before the member begins; the rows of doty,
// barx and bars are fetched while they are written.
bool kovrawjson_writeonesolution(kvrtaskt *task, Emitter &e, int32_t whichsol, bool separator) {
  using KVR::json::check;
  using KVR::json::scratch;
  int32_t defined = 0;
  check(KVR_solutiondef(task, whichsol, &defined));
  if (!defined) return separator;
  sysenv *env = task->sys;
  // A basic solution is the case where both flags are false. It gets the duals y, slc, suc, slx
  // and sux, but not skn, snx, doty, barx or bars, which need interior. An integer solution gets
  // no duals at all.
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
  // Sections of length zero are left out, not written as empty arrays. The status members before
  // them are unconditional, so the members from here on can pass a separator of true.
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
  // The solution constants index this array directly, so they must stay within 0 to 2. Asking
  // about the three solutions first avoids beginning a "Task/solutions" member that would have no
  // content.
  int32_t defined[3] = {0, 0, 0};
  for (int32_t w : {KVR_SOL_BAS, KVR_SOL_ITR, KVR_SOL_ITG})
    KVR::json::check(KVR_solutiondef(task, w, &defined[w]));
  if (!defined[0] && !defined[1] && !defined[2]) return separator;
  e.beginmember("Task/solutions", separator);
  e.raw('{');
  closer end(e, '}', true, true);
  // Carries the comma state from one solution to the next. With basic and integer defined, the
  // interior call returns false, the basic one is written without a comma and returns true, and
  // the integer one then gets its comma.
  bool sep = false;
  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG})
    sep = kovrawjson_writeonesolution(task, e, w, sep);
  end.close();
  return true;
}

// ---------------------------------------------------------------- task data

namespace {

using KVR::json::check;
using KVR::json::scratch;

// A count of zero or below gives an empty vector, so callers can pass a count straight from a
// getter. The elements are value-initialised: zero for the number types used here.
template <typename T>
scratch<T> zeros(sysenv *env, int64_t n) {
  return scratch<T>(static_cast<size_t>(n > 0 ? n : 0), T(), KVR::IO::envallocator<T>(env));
}

// Begins member key holding an object, or a list of rows; the closer ends it.
closer openobject(Emitter &e, const char *key, bool separator) {
  // The opening bracket is out before the closer exists, and the closer is returned without a
  // copy. A caller should declare its closer before those of nested members, because destruction
  // in reverse order is what closes the inner brackets first after an exception.
  e.beginmember(key, separator);
  e.raw('{');
  return closer(e, '}', true, true);
}
closer openlist(Emitter &e, const char *key, bool separator) {
  e.beginmember(key, separator);
  e.raw('[');
  return closer(e, ']', false, true);
}

// Before every row of a list but the first: a comma, and in pretty form a
// line break that puts the row under the first (extra: the width of the
// key with its quotes, the colon and the bracket).
void rowbreak(Emitter &e, int64_t row, int32_t extra) {
  if (row == 0) return;
  e.raw(',');
  e.newline(extra);
}

// The fields of a row: integers, arrays and words, separated by commas.
template <typename T>
struct items {
  // A view without ownership: the vector behind it must stay alive and keep its size until the row
  // is written. It also lets part of a vector be a field, as the domain and barf rows need.
  const T *data;
  size_t size;
};
template <typename T>
items<T> all(const scratch<T> &v) {
  return {v.data(), v.size()};
}
// The overloads for built-in types have to stand before writerow. Inside a template, a call with
// such arguments finds only the functions declared ahead of the template's definition.
void field(Emitter &e, int32_t v) { e.writeint(v); }
void field(Emitter &e, int64_t v) { e.writeint(v); }
void field(Emitter &e, const char *word) { e.writestring(word); }
template <typename T>
void field(Emitter &e, items<T> a) {
  e.writearray(a.data, a.size);
}
// Writes the fields in argument order, which is the layout a reader sees. For example, 7 with the
// arrays {0.5} and {3} gives [7,[0.5],[3]].
template <typename First, typename... Rest>
void writerow(Emitter &e, const First &first, const Rest &...rest) {
  e.raw('[');
  field(e, first);
  ((e.raw(','), field(e, rest)), ...);
  e.raw(']');
}

// "key":[...] of the n texts text(i) (names, words); a null text is "".
template <typename Text>
void writestrings(Emitter &e, const char *key, int64_t n, Text text, bool separator) {
  e.beginmember(key, separator);
  e.endmember();
  e.raw('[');
  for (int64_t i = 0; i < n; ++i) {
    if (i) e.raw(',');
    const char *t = text(i);
    e.writestring(t ? t : "");
  }
  e.raw(']');
}

// Both comparisons are false for a NaN, so a list holding nothing but zeros and NaNs counts as
// having no nonzero.
bool anynonzero(const double *v, size_t n) {
  for (size_t k = 0; k < n; ++k)
    if (v[k] < 0.0 || v[k] > 0.0) return true;
  return false;
}

// "var" (with the types) or "con".
bool writebounds(kvrtaskt *task, Emitter &e, bool separator, bool vars) {
  // One body serves variables and constraints, since both have names, bound keys and two bound
  // vectors. Only variables get the "type" list at the end. With n below 1 the member is left out
  // and the separator is returned as it came.
  const int32_t n = vars ? kovradat_getnumvar(task) : kovradat_getnumcon(task);
  if (n < 1) return separator;
  closer end = openobject(e, vars ? "var" : "con", separator);
  sysenv *env = task->sys;
  auto bk = zeros<int32_t>(env, n);
  auto bl = zeros<double>(env, n), bu = zeros<double>(env, n);
  check((vars ? KVR_getvarboundslice : KVR_getconboundslice)(task, 0, n, bk.data(), bl.data(),
                                                            bu.data()));
  writestrings(
      e, "name", n,
      [&](int64_t j) {
        return vars ? kovranam_getvarname(task, static_cast<int32_t>(j))
                    : kovranam_getconname(task, static_cast<int32_t>(j));
      },
      false);
  writestrings(e, "bk", n, [&](int64_t j) { return word(kBoundKeys, bk[static_cast<size_t>(j)]); },
               true);
  e.writemember("bl", bl, true);
  e.writemember("bu", bu, true);
  if (vars)
    writestrings(
        e, "type", n,
        [&](int64_t j) {
          int32_t type = 0;
          check(KVR_getvartype(task, static_cast<int32_t>(j), &type));
          return word(kVarTypes, type);
        },
        true);
  end.close();
  return true;
}

// Indices of barC (objective) or barA entries, as the store lists them.
scratch<int64_t> barentries(kvrtaskt *task, bool obj) {
  int64_t num = 0, got = 0;
  check(obj ? KVR_getnumbarcnz(task, &num) : KVR_getnumbaranz(task, &num));
  auto idx = zeros<int64_t>(task->sys, num);
  if (num > 0)
    check(obj ? KVR_getbarcsparsity(task, num, &got, idx.data())
              : KVR_getbarasparsity(task, num, &got, idx.data()));
  // The list was sized from the first count, and the second call reports how many indices it
  // stored. If fewer came back, the zeros left at the end would be taken for further references to
  // entry 0.
  kovrasys_taskassert(task, kSrc, __LINE__, got == num);
  return idx;
}

// A list of arrays, one per item i < n of len(i) elements that fetch(i, to)
// fills.
template <typename T, typename Len, typename Fetch>
void writelists(kvrtaskt *task, Emitter &e, const char *key, int32_t extra, int64_t n, Len len,
                Fetch fetch) {
  // The separator is fixed at true, so the enclosing object must already have a member; the
  // callers write "name" first.
  closer end = openlist(e, key, true);
  auto row = zeros<T>(task->sys, 0);
  for (int64_t i = 0; i < n; ++i) {
    const int64_t l = len(i);
    // assign sets the length and clears old values, so a row carries nothing over from a longer
    // one before it. An item of length zero is not fetched but still gets an empty row, which
    // keeps row i belonging to item i.
    row.assign(static_cast<size_t>(l), T());
    if (l > 0) fetch(i, row.data());
    rowbreak(e, i, extra);
    e.writearray(row.data(), row.size());
  }
  end.close();
}

}  // namespace

bool kovrawjson_writevar(kvrtaskt *task, Emitter &e, bool separator) {
  return writebounds(task, e, separator, true);
}

bool kovrawjson_writecon(kvrtaskt *task, Emitter &e, bool separator) {
  return writebounds(task, e, separator, false);
}

bool kovrawjson_writebarvar(kvrtaskt *task, Emitter &e, bool separator) {
  const int32_t n = kovradat_getnumbarvar(task);
  if (n < 1) return separator;
  closer end = openobject(e, "barvar", separator);
  auto dim = zeros<int32_t>(task->sys, n);
  for (int32_t j = 0; j < n; ++j) check(KVR_getdimbarvarj(task, j, &dim[static_cast<size_t>(j)]));
  writestrings(
      e, "name", n,
      [&](int64_t j) { return kovranam_getbarvarname(task, static_cast<int32_t>(j)); }, false);
  e.writemember("dim", dim, true);
  end.close();
  return true;
}

// Unlike the other data sections this one is written for an empty problem too: sense, name, "c"
// and cfix have no condition, and "c" is then an empty object. kovrawjson_writetaskdata counts on
// this when it passes true to the section after it.
bool kovrawjson_writeobjective(kvrtaskt *task, Emitter &e, bool separator) {
  sysenv *env = task->sys;
  closer end = openobject(e, "objective", separator);
  int32_t sense = 0;
  check(KVR_getobjsense(task, &sense));
  e.writemember("sense", word(kObjSenses, sense), false);
  const char *name = kovranam_getobjname(task);
  e.writemember("name", name ? name : "", true);
  {
    closer c = openobject(e, "c", true);
    const int32_t n = kovradat_getnumvar(task);
    auto cj = zeros<double>(env, n);
    if (n > 0) check(KVR_getc(task, cj.data()));
    // This test and the skip in the loop below must agree, because subj and val have exactly nz
    // elements. A NaN differs from zero in both places, so it is counted and written.
    const auto nz = std::count_if(cj.begin(), cj.end(), [](double v) { return v != 0.0; });
    if (nz > 0) {
      auto subj = zeros<int32_t>(env, nz);
      auto val = zeros<double>(env, nz);
      size_t k = 0;
      for (int32_t j = 0; j < n; ++j) {
        if (cj[static_cast<size_t>(j)] == 0.0) continue;
        subj[k] = j;
        val[k++] = cj[static_cast<size_t>(j)];
      }
      e.writemember("subj", subj, false);
      e.writemember("val", val, true);
    }
    c.close();
  }
  double cfix = 0.0;
  check(KVR_getcfix(task, &cfix));
  e.writemember("cfix", cfix, true);
  int64_t m = 0;
  check(KVR_getnumqobjnz64(task, &m));
  if (m > 0) {
    closer q = openobject(e, "Q", true);
    auto subi = zeros<int32_t>(env, m), subj = zeros<int32_t>(env, m);
    auto val = zeros<double>(env, m);
    int64_t got = 0;
    check(KVR_getqobj64(task, m, &got, subi.data(), subj.data(), val.data()));
    e.writemember("subi", subi, false);
    e.writemember("subj", subj, true);
    e.writemember("val", val, true);
    q.close();
  }
  const auto idx = barentries(task, true);
  if (!idx.empty()) {
    closer rows = openlist(e, "barc", true);
    for (size_t k = 0; k < idx.size(); ++k) {
      // Two calls per entry: the first gives the number of terms, the second fills vectors of that
      // size and reports the column j. The row has the weights before the indices, as in bara and
      // barf.
      int64_t num = 0, got = 0;
      int32_t j = 0;
      check(KVR_getbarcidxinfo(task, idx[k], &num));
      auto sub = zeros<int64_t>(env, num);
      auto weight = zeros<double>(env, num);
      check(KVR_getbarcidx(task, idx[k], num, &j, &got, sub.data(), weight.data()));
      rowbreak(e, static_cast<int64_t>(k), 8);
      writerow(e, j, all(weight), all(sub));
    }
    rows.close();
  }
  end.close();
  return true;
}

bool kovrawjson_writeqcone(kvrtaskt *task, Emitter &e, bool separator) {
  const int32_t n = kovradat_getnumcone(task);
  if (n < 1) return separator;
  sysenv *env = task->sys;
  closer end = openobject(e, "qcone", separator);
  auto type = zeros<int32_t>(env, n), nummem = zeros<int32_t>(env, n);
  auto par = zeros<double>(env, n);
  for (int32_t k = 0; k < n; ++k) {
    const size_t at = static_cast<size_t>(k);
    check(KVR_getconeinfo(task, k, &type[at], &par[at], &nummem[at]));
  }
  writestrings(
      e, "name", n, [&](int64_t k) { return kovranam_getconename(task, static_cast<int32_t>(k)); },
      false);
  writestrings(
      e, "type", n, [&](int64_t k) { return word(kConeTypes, type[static_cast<size_t>(k)]); },
      true);
  e.writemember("par", par, true);
  writelists<int32_t>(
      task, e, "members", 11, n, [&](int64_t k) { return nummem[static_cast<size_t>(k)]; },
      [&](int64_t k, int32_t *mem) {
        // Type, parameter and member count are already known from the first loop, so null is
        // passed for them and just the member list is fetched. The buffer was sized from that
        // count.
        check(KVR_getcone(task, static_cast<int32_t>(k), nullptr, nullptr, nullptr, mem));
      });
  end.close();
  return true;
}

bool kovrawjson_writedomains(kvrtaskt *task, Emitter &e, bool separator) {
  const int64_t n = kovradomain_getnumdomain(task);
  if (n < 1) return separator;
  sysenv *env = task->sys;
  closer end = openobject(e, "domains", separator);
  writestrings(e, "name", n, [&](int64_t k) { return kovranam_getdomainname(task, k); }, false);
  int64_t numints = 0, numreals = 0;
  kovradomain_getparamsizes(task, nullptr, &numints, &numreals);
  auto type = zeros<int32_t>(env, n);
  auto ints = zeros<int64_t>(env, numints);
  auto reals = zeros<double>(env, numreals);
  kovradomain_getparams(task, type.data(), ints.data(), reals.data());
  closer rows = openlist(e, "type", true);
  // p and q walk through the concatenated integer and real parameters, and each case must advance
  // them by what its domain type occupies. For "rplus" with 3, "ppow" with 4 and two exponents,
  // then "pexp", ints is 3, 4, 2: p goes 0, 1, 3 and q goes 0, 0, 2. A wrong step would shift the
  // parameters of the domains after it.
  size_t p = 0, q = 0;
  for (int64_t k = 0; k < n; ++k) {
    const int32_t t = type[static_cast<size_t>(k)];
    rowbreak(e, k, 8);
    const char *w = word(kDomainTypes, t);
    switch (t) {
      case KVR_DOMAIN_PRIMAL_EXP_CONE:
      // The exponential cones have no stored parameter, so their row is the word alone and neither
      // position moves.
      case KVR_DOMAIN_DUAL_EXP_CONE: writerow(e, w); break;
      case KVR_DOMAIN_PRIMAL_POWER_CONE:
      case KVR_DOMAIN_DUAL_POWER_CONE: {
        // A power cone has two integers, the second being the number of its reals. That number is
        // not written by itself; a reader gets it from the length of the array.
        const size_t nleft = static_cast<size_t>(ints[p + 1]);
        writerow(e, w, ints[p], items<double>{reals.data() + q, nleft});
        q += nleft;
        p += 2;
        break;
      }
      default:
        // The remaining types have one integer each. A new type with a different layout needs a
        // case of its own above, and the range tested here has to include it.
        kovrasys_taskassert(task, kSrc, __LINE__,
                            t >= KVR_DOMAIN_R && t <= KVR_DOMAIN_SVEC_PSD_CONE);
        writerow(e, w, ints[p++]);
    }
  }
  rows.close();
  end.close();
  return true;
}

namespace {

// Triplets by column and within a column by row, so that a matrix has one
// text whatever order its store keeps: two stable counting sorts, by row and
// then by column, unless the order holds already.
void sortbycolumns(sysenv *env, int32_t numcon, int32_t numvar, scratch<int32_t> &subi,
                   scratch<int32_t> &subj, scratch<double> &val) {
  const size_t m = val.size();
  bool sorted = true;
  // The comparison is strict, so two triplets with the same row and column make the list count as
  // unsorted. The sort then keeps their relative order, because it is stable.
  for (size_t k = 1; k < m && sorted; ++k)
    sorted = subj[k - 1] < subj[k] || (subj[k - 1] == subj[k] && subi[k - 1] < subi[k]);
  if (sorted) return;
  auto ti = zeros<int32_t>(env, static_cast<int64_t>(m)), tj = ti;
  auto tv = zeros<double>(env, static_cast<int64_t>(m));
  auto place = [&](const scratch<int32_t> &key, int32_t range, const scratch<int32_t> &fi,
                   const scratch<int32_t> &fj, const scratch<double> &fv, scratch<int32_t> &toi,
                   scratch<int32_t> &toj, scratch<double> &tov) {
    // Counts are stored one place up, so after the running sum start[r] is the first position for
    // key r. Keys 1, 0, 0 with range 2 give counts 0, 2, 1 and sums 0, 2, 3: key 0 starts at 0 and
    // key 1 at 2. Keys must be below range, and source and target must be different arrays.
    auto start = zeros<int64_t>(env, static_cast<int64_t>(range) + 1);
    for (size_t k = 0; k < m; ++k) ++start[static_cast<size_t>(key[k]) + 1];
    for (size_t r = 0; r < static_cast<size_t>(range); ++r) start[r + 1] += start[r];
    for (size_t k = 0; k < m; ++k) {
      const size_t at = static_cast<size_t>(start[static_cast<size_t>(key[k])]++);
      toi[at] = fi[k];
      toj[at] = fj[k];
      tov[at] = fv[k];
    }
  };
  // Row first, column second: the second pass keeps the row order within a column. The (row,
  // column) pairs (1,0), (0,1), (0,0) become (0,1), (0,0), (1,0) and then (0,0), (1,0), (0,1). The
  // second pass also brings the data back into the caller's vectors.
  place(subi, numcon, subi, subj, val, ti, tj, tv);
  place(tj, numvar, ti, tj, tv, subi, subj, val);
}

}  // namespace

bool kovrawjson_writea(kvrtaskt *task, Emitter &e, bool separator) {
  int64_t m = 0;
  check(KVR_getnumanz64(task, &m));
  if (m < 1) return separator;
  sysenv *env = task->sys;
  closer end = openobject(e, "A", separator);
  auto subi = zeros<int32_t>(env, m), subj = zeros<int32_t>(env, m);
  auto val = zeros<double>(env, m);
  check(KVR_getatrip(task, m, subi.data(), subj.data(), val.data()));
  sortbycolumns(env, kovradat_getnumcon(task), kovradat_getnumvar(task), subi, subj, val);
  e.writemember("subi", subi, false);
  e.writemember("subj", subj, true);
  e.writemember("val", val, true);
  end.close();
  return true;
}

bool kovrawjson_writeafe(kvrtaskt *task, Emitter &e, bool separator) {
  int64_t n = 0;
  check(KVR_getnumafe(task, &n));
  if (n < 1) return separator;
  closer end = openobject(e, "AFE", separator);
  // This member has no condition, so the three calls below can pass true and ignore the results:
  // whichever of F, g and barf is present, something stands before it.
  e.writemember("numafe", n, false);
  kovrawjson_writef(task, e, true);
  kovrawjson_writeg(task, e, true);
  kovrawjson_writebarf(task, e, true);
  end.close();
  return true;
}

bool kovrawjson_writef(kvrtaskt *task, Emitter &e, bool separator) {
  int64_t m = 0;
  check(KVR_getafefnumnz(task, &m));
  if (m < 1) return separator;
  sysenv *env = task->sys;
  closer end = openobject(e, "F", separator);
  auto afe = zeros<int64_t>(env, m);
  auto var = zeros<int32_t>(env, m);
  auto val = zeros<double>(env, m);
  check(KVR_getafeftrip(task, afe.data(), var.data(), val.data()));
  e.writemember("subi", afe, false);
  e.writemember("subj", var, true);
  e.writemember("val", val, true);
  end.close();
  return true;
}

bool kovrawjson_writeg(kvrtaskt *task, Emitter &e, bool separator) {
  int64_t n = 0;
  check(KVR_getnumafe(task, &n));
  sysenv *env = task->sys;
  auto g = zeros<double>(env, n);
  if (n > 0) check(KVR_getafegslice(task, 0, n, g.data()));
  // Zeros and NaNs are left out.
  const auto c = std::count_if(g.begin(), g.end(), [](double v) { return v < 0.0 || v > 0.0; });
  if (c == 0) return separator;
  closer end = openobject(e, "g", separator);
  auto subi = zeros<int64_t>(env, c);
  auto val = zeros<double>(env, c);
  size_t k = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double v = g[static_cast<size_t>(i)];
    if (!(v < 0.0 || v > 0.0)) continue;
    subi[k] = i;
    val[k++] = v;
  }
  e.writemember("subi", subi, false);
  e.writemember("val", val, true);
  end.close();
  return true;
}

bool kovrawjson_writebarf(kvrtaskt *task, Emitter &e, bool separator) {
  const int64_t n = kovraafe_getnumafe(task);
  int64_t rows = 0, entries = 0, terms = 0, maxentries = 0, maxterms = 0;
  check(kovraafe_getbarfstats(task, &rows, &entries, &terms, &maxentries, &maxterms));
  if (entries < 1) return separator;
  sysenv *env = task->sys;
  closer end = openlist(e, "barf", separator);
  // Counts the rows written so far. The loop index r cannot serve for the comma, since expressions
  // without entries are skipped and the first row may belong to a later r.
  int64_t written = 0;
  for (int64_t r = 0; r < n; ++r) {
    int32_t ne = 0;
    int64_t nt = 0;
    check(KVR_getafebarfrowinfo(task, r, &ne, &nt));
    if (ne < 1) continue;
    auto barvar = zeros<int32_t>(env, ne);
    auto start = zeros<int64_t>(env, ne), count = zeros<int64_t>(env, ne);
    auto sub = zeros<int64_t>(env, nt);
    auto weight = zeros<double>(env, nt);
    check(KVR_getafebarfrow(task, r, barvar.data(), start.data(), count.data(), sub.data(),
                            weight.data()));
    for (size_t k = 0; k < static_cast<size_t>(ne); ++k) {
      rowbreak(e, written++, 8);
      // The terms of one expression's entries lie one after another in sub and weight, and start
      // and count cut out each entry's part. With starts 0, 2 and counts 2, 1, the second entry is
      // the single term at position 2. Entries of the same expression become separate rows that
      // repeat r.
      const size_t from = static_cast<size_t>(start[k]), len = static_cast<size_t>(count[k]);
      writerow(e, r, barvar[k], items<double>{weight.data() + from, len},
               items<int64_t>{sub.data() + from, len});
    }
  }
  end.close();
  return true;
}

bool kovrawjson_writeacc(kvrtaskt *task, Emitter &e, bool separator) {
  const int64_t n = kovraacc_getnumacc(task);
  if (n < 1) return separator;
  sysenv *env = task->sys;
  closer end = openobject(e, "ACC", separator);
  writestrings(e, "name", n, [&](int64_t i) { return kovranam_getaccname(task, i); }, false);
  int64_t total = 0;
  check(KVR_getaccntot(task, &total));
  auto domain = zeros<int64_t>(env, n), afe = zeros<int64_t>(env, total);
  auto b = zeros<double>(env, total);
  check(KVR_getaccs(task, domain.data(), afe.data(), b.data()));
  e.writemember("domain", domain, true);
  // The ACCs' slices of the concatenated lists, one row each.
  auto slices = [&](const char *key, int32_t extra, const auto &values) {
    closer rows = openlist(e, key, true);
    size_t at = 0;
    for (int64_t i = 0; i < n; ++i) {
      const size_t d = static_cast<size_t>(kovraacc_getdim(task, i));
      rowbreak(e, i, extra);
      e.writearray(values.data() + at, d);
      at += d;
    }
    rows.close();
  };
  slices("afeidx", 10, afe);
  // The list is dropped when it has no nonzero, so a reader has to take an absent "b" as zeros.
  // The 5 is the width of this shorter key with its quotes, colon and bracket.
  if (anynonzero(b.data(), b.size())) slices("b", 5, b);
  end.close();
  return true;
}

// The four lists have one row per constraint, in the same order as the names, so row i belongs to
// constraint i in all of them. Unlike for ACC, "b" is written here even when it holds just zeros.
bool kovrawjson_writedjc(kvrtaskt *task, Emitter &e, bool separator) {
  const int64_t n = kovradjc_getnumdjc(task);
  if (n < 1) return separator;
  closer end = openobject(e, "DJC", separator);
  writestrings(e, "name", n, [&](int64_t i) { return kovranam_getdjcname(task, i); }, false);
  writelists<int64_t>(
      task, e, "termsize", 12, n, [&](int64_t i) { return kovradjc_getnumterm(task, i); },
      [&](int64_t i, int64_t *v) { check(KVR_getdjctermsizelist(task, i, v)); });
  writelists<int64_t>(
      task, e, "domain", 10, n, [&](int64_t i) { return kovradjc_getnumdomain(task, i); },
      [&](int64_t i, int64_t *v) { check(KVR_getdjcdomainidxlist(task, i, v)); });
  writelists<int64_t>(
      task, e, "afeidx", 10, n, [&](int64_t i) { return kovradjc_getnumafe(task, i); },
      [&](int64_t i, int64_t *v) { check(KVR_getdjcafeidxlist(task, i, v)); });
  writelists<double>(
      task, e, "b", 5, n, [&](int64_t i) { return kovradjc_getnumafe(task, i); },
      [&](int64_t i, double *v) { check(KVR_getdjcb(task, i, v)); });
  end.close();
  return true;
}

bool kovrawjson_writeqconk(kvrtaskt *task, Emitter &e, bool separator) {
  const int32_t n = kovradat_getnumcon(task);
  // The test for quadratic terms comes before the list is opened, so a task without them gets no
  // "Q" member and the loop over the constraints is saved.
  if (n < 1 || !kovradat_hasqcon(task)) return separator;
  sysenv *env = task->sys;
  closer end = openlist(e, "Q", separator);
  int64_t written = 0;
  for (int32_t k = 0; k < n; ++k) {
    int64_t q = 0, got = 0;
    check(KVR_getnumqconknz64(task, k, &q));
    // Constraints without quadratic terms get no row, which is why a row starts with its
    // constraint index k and why written, not k, decides about the comma.
    if (q < 1) continue;
    auto subi = zeros<int32_t>(env, q), subj = zeros<int32_t>(env, q);
    auto val = zeros<double>(env, q);
    check(KVR_getqconk64(task, k, q, &got, subi.data(), subj.data(), val.data()));
    rowbreak(e, written++, 5);
    writerow(e, k, all(subi), all(subj), all(val));
  }
  end.close();
  return true;
}

bool kovrawjson_writebara(kvrtaskt *task, Emitter &e, bool separator) {
  const auto idx = barentries(task, false);
  if (idx.empty()) return separator;
  sysenv *env = task->sys;
  closer end = openlist(e, "bara", separator);
  for (size_t k = 0; k < idx.size(); ++k) {
    int64_t num = 0, got = 0;
    int32_t i = 0, j = 0;
    check(KVR_getbaraidxinfo(task, idx[k], &num));
    auto sub = zeros<int64_t>(env, num);
    auto weight = zeros<double>(env, num);
    check(KVR_getbaraidx(task, idx[k], num, &i, &j, &got, sub.data(), weight.data()));
    rowbreak(e, static_cast<int64_t>(k), 8);
    writerow(e, i, j, all(weight), all(sub));
  }
  end.close();
  return true;
}

// No matrix is skipped, so the position of a row is the index of its matrix and need not be
// written. Dropping or reordering rows would change which matrix an index means.
bool kovrawjson_writematrixstore(kvrtaskt *task, Emitter &e, bool separator) {
  int64_t c = 0;
  check(KVR_getnumsymmat(task, &c));
  if (c < 1) return separator;
  sysenv *env = task->sys;
  closer end = openlist(e, "MatrixStore", separator);
  for (int64_t k = 0; k < c; ++k) {
    int32_t dim = 0, type = 0;
    int64_t nz = 0;
    check(KVR_getsymmatinfo(task, k, &dim, &nz, &type));
    auto subi = zeros<int32_t>(env, nz), subj = zeros<int32_t>(env, nz);
    auto val = zeros<double>(env, nz);
    check(KVR_getsparsesymmat(task, k, nz, subi.data(), subj.data(), val.data()));
    rowbreak(e, k, 15);
    writerow(e, dim, all(subi), all(subj), all(val));
  }
  end.close();
  return true;
}

bool kovrawjson_writetaskinfo(kvrtaskt *task, Emitter &e, bool separator) {
  int64_t numanz = 0, numfnz = 0, numsymmat = 0;
  check(KVR_getnumanz64(task, &numanz));
  check(KVR_getafefnumnz(task, &numfnz));
  check(KVR_getnumsymmat(task, &numsymmat));
  const std::vector<int32_t> version = kovrawjson_versiontriple();
  // One line in both forms: no member of it begins on a line of its own.
  closer end = openobject(e, "Task/INFO", separator);
  // Puts the comma after the pair, so the member written last must not go through here. The
  // version does that: it uses writekey and writearray and leaves no comma before the closing
  // bracket.
  auto count = [&](const char *key, auto value) {
    e.writekeyvalue(key, value);
    e.raw(',');
  };
  count("numvar", kovradat_getnumvar(task));
  count("numcon", kovradat_getnumcon(task));
  count("numcone", kovradat_getnumcone(task));
  count("numbarvar", kovradat_getnumbarvar(task));
  count("numanz", numanz);
  count("numsymmat", numsymmat);
  count("numafe", kovraafe_getnumafe(task));
  count("numfnz", numfnz);
  count("numacc", kovraacc_getnumacc(task));
  count("numdjc", kovradjc_getnumdjc(task));
  count("numdom", kovradomain_getnumdomain(task));
  e.writekey("kovraver");
  e.writearray(version.data(), version.size());
  end.close();
  return true;
}

// Passes the comma state through the sections in a fixed order. The results of the objective and
// of the last section are not kept: the objective is written without condition, so "A" can be
// given true, and nothing follows "qcone".
bool kovrawjson_writetaskdata(kvrtaskt *task, Emitter &e, bool separator) {
  closer end = openobject(e, "Task/data", separator);
  bool s = kovrawjson_writevar(task, e, false);
  s = kovrawjson_writecon(task, e, s);
  s = kovrawjson_writebarvar(task, e, s);
  kovrawjson_writeobjective(task, e, s);
  s = kovrawjson_writea(task, e, true);
  s = kovrawjson_writebara(task, e, s);
  s = kovrawjson_writeafe(task, e, s);
  s = kovrawjson_writedomains(task, e, s);
  s = kovrawjson_writeacc(task, e, s);
  s = kovrawjson_writedjc(task, e, s);
  s = kovrawjson_writematrixstore(task, e, s);
  s = kovrawjson_writeqconk(task, e, s);
  kovrawjson_writeqcone(task, e, s);
  end.close();
  return true;
}

// ---------------------------------------------------------------- the document

namespace {

const char *const kSolutionSchema = "https://kovra.org/json/solution/schema#";
const char *const kTaskSchema = "https://kovra.org/json/schema#";

// The object of a document: its schema, the task's name, then what body
// writes. A target that took fewer bytes than offered has lost part of the
// document: that is a write failure, not a shorter document.
template <typename Body>
void writedocument(kvrtaskt *task, KVR::IO::AbstractWriter *writer, const char *schema,
                   Body body) {
  KVR::IO::BufferedWriter buffered(writer, 32768);
  {
    Emitter e(task, &buffered, kovraparam_getintvalue(task, KVR_IPAR_WRITE_JSON_INDENTATION) == 1);
    e.raw('{');
    // The outermost object is not a member, so no beginmember raised the depth for it and its
    // closer must not end one.
    closer end(e, '}', true, false);
    // The schema and the name are written in every document, which lets body begin its first
    // member with a separator of true.
    e.writemember("$schema", schema, false);
    const char *name = kovranam_gettaskname(task);
    e.writemember("Task/name", name ? name : "", true);
    body(e);
    end.close();
  }
  // The flush comes after the last bracket and before the test, since bytes still held in the
  // buffer have not reached the target and could not have failed yet. When body throws, this point
  // is not reached and the exception goes to the caller.
  buffered.flush();
  if (writer->failed) throw KVR::IO::OutputError(kSrc, __LINE__);
}

}  // namespace

void kovrawjson_writesolution(kvrtaskt *task, KVR::IO::AbstractWriter *writer) {
  writedocument(task, writer, kSolutionSchema, [&](Emitter &e) {
    // The solutions are the argument and so are written before the information. They get true and
    // return true whether or not a solution exists, so the information gets its comma in both
    // cases.
    kovrawjson_writeinformation(task, e, kovrawjson_writesolutions(task, e, true));
  });
}

void kovrawjson_writetask(kvrtaskt *task, KVR::IO::AbstractWriter *writer) {
  writedocument(task, writer, kTaskSchema, [&](Emitter &e) {
    kovrawjson_writetaskinfo(task, e, true);
    kovrawjson_writetaskdata(task, e, true);
    kovrawjson_writesolutions(task, e, true);
    kovrawjson_writeparameters(task, e, true);
  });
}

// Does not let an exception out: the result is a response code in every case. The writer is
// neither closed here nor by the functions below, so it stays with the caller.
KVRrescode_enum kovrawjson_writedata(kvrtaskt *task, KVR::IO::AbstractWriter *writer) {
  try {
    kovrawjson_writetask(task, writer);
  } catch (const KVR::IO::OutputError &) {
    // Unreported: the caller names the file.
    return KVR_RES_ERR_FILE_WRITE;
  } catch (...) {
    return rescode_report_err_unknown(kSrc, __LINE__, task);
  }
  return KVR_RES_OK;
}

namespace {

// May be called only from inside a catch block. It throws the current exception again to sort it
// by type, and without a current exception that ends the program.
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
    // The system error is mapped to a response code first, so that lack of memory and a file that
    // cannot be opened get their own reports; other causes are reported as unknown.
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
      // The compressor writes into the file writer, and target then names the outermost writer,
      // the one to receive the text. If no compressor could be made, target is null, but r holds
      // an error and the write below is skipped.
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
      // Closing belongs inside the try, so an exception raised there, for instance while the last
      // bytes go out, becomes a response code like one raised during the writing.
      chain.closewriters();
    } catch (...) {
      // Returns from within the handler because caughtcode needs the exception to be current. The
      // message about the end of writing is not sent on this path, while after a failed open both
      // messages are.
      return caughtcode(task, path.c_str());
    }
  }
  double elapsed = 0.0;
  sysenv_elapsed(task->sys, &elapsed, nullptr, &start);
  msgtxt_writeterminated(task, 0, 2, elapsed);
  return r;
}
