// CBF reader. The file is read once, line by line. The header sections
// (power-cone parameters, objective sense, variable, constraint and
// semidefinite declarations) append domains as they are read; the set-up
// then appends the affine expressions, conic constraints and variables they
// declare. The coordinate sections are collected, over any number of
// sections of each kind, in arrays that grow with the lines actually read
// (never with a count the file announces), checked for repeated entries and
// handed to the task once the whole file has been read.
#include "api/kovracbf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "api/kovra.h"
#include "api/kovraafe.h"
#include "api/kovradomain.h"
#include "api/kovralog.h"
#include "api/kovraparam.h"
#include "api/rescode.h"
#include "cpub/dtoaenv.h"
#include "cpub/gio.h"
#include "cpub/sysfile.h"

namespace {

const char *const kSrc = "src/api/kovracbf";

// Memory comes from the task's environment; growth that fails leaves as std::bad_alloc, which
// kovracbf_read turns into a space error.
template <typename T>
using vec = std::vector<T, KVR::IO::envallocator<T>>;

// Size of the line buffers and of the number buffer in toreal; a token is part of one line, so it
// fits there with its terminator.
constexpr uint64_t kLineCap = 512;
// Distance between two progress callbacks, counted in file lines and not in entries.
constexpr int64_t kProgressStep = 500000;

// The line cursor: one pending line at most, tokens scanned in place.
struct cursor {
  kvrtaskt *task;
  sysfile *file;
  const char *name;
  bool echo;
  bool failed = false;  // the file could not be read on
  // Like failed, this is never reset: once set, next() answers false without touching the file
  // again.
  bool ended = false;
  // True while the line has been read but not consumed. A section reader that meets a keyword it
  // doesn't know leaves it pending, and the next reader sees the same line.
  bool pending = false;
  // Counts blank and comment lines too, so that messages give the position in the file itself.
  int64_t lineno = 0;
  uint64_t len = 0;
  uint64_t pos = 0;
  int64_t nextprogress = 0;
  char line[kLineCap];
  // The text shown with an error; filled only while echo is set.
  char copy[kLineCap];

  // 1 when a line is pending, 0 at the end of the file or after a read failure.
  bool next() {
    if (pending) return true;
    while (!ended && !failed) {
      int32_t status = SYSFILE_OK;
      uint64_t n = 0;
      // An exception from the read is treated like a bad status, so callers have one failure path,
      // through missing().
      try {
        sysfile_readline(file, kLineCap, &n, line, &status);
      } catch (...) {
        failed = true;
        break;
      }
      if (status == SYSFILE_EOF) {
        ended = true;
        break;
      }
      if (status != SYSFILE_OK) {
        failed = true;
        break;
      }
      ++lineno;
      pos = 0;
      while (n > 0 && line[n - 1] == ' ') --n;
      // Trailing blanks are cut, so text() can be compared with a keyword as a whole: "VER  "
      // equals "VER". A line of blanks shrinks to length 0 and is skipped below.
      line[n] = '\0';
      len = n;
      if (echo) std::memcpy(copy, line, n + 1);
      // A comment needs its # in the first column; after blanks the # is ordinary text.
      if (n > 0 && line[0] != '#') {
        pending = true;
        return true;
      }
    }
    return false;
  }
  // Clears the flag and leaves the buffer alone, so views from text() and token() stay usable
  // until next() reads another line. readheader relies on this when it compares the objective
  // sense after consuming it.
  void consume() { pending = false; }
  std::string_view text() const { return std::string_view(line, len); }

  // The next token; empty at the end of the line.
  std::string_view token() {
    while (pos < len && line[pos] == ' ') ++pos;
    // Only the space separates tokens; a tab becomes part of one. The view points into the line
    // buffer and has no terminator.
    uint64_t start = pos;
    while (pos < len && line[pos] != ' ') ++pos;
    std::string_view t(line + start, pos - start);
    // Steps over one separator. In "F 3" the first token ends at position 1 and pos moves on to 2,
    // where the second begins.
    if (pos < len) ++pos;
    return t;
  }
  bool atend() {
    while (pos < len && line[pos] == ' ') ++pos;
    return pos >= len;
  }
};

// Optional sign and decimal digits filling the token, within [lo, hi]; the
// empty token reads as 0.
bool parseint(std::string_view t, int64_t lo, int64_t hi, int64_t *value) {
  *value = 0;
  // Lets trailing numbers be left out: a VAR count line holding just "5" gives 5 variables and 0
  // runs.
  if (t.empty()) return true;
  size_t i = 0;
  bool neg = false;
  if (t[0] == '+' || t[0] == '-') {
    neg = t[0] == '-';
    ++i;
  }
  // A sign without digits is refused.
  if (i == t.size()) return false;
  uint64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + static_cast<uint64_t>(t[i] - '0');
    if (v > (1ull << 63)) return false;
  }
  // The magnitude 2^63 is valid with a minus sign alone, as INT64_MIN.
  if (!neg && v > static_cast<uint64_t>(INT64_MAX)) return false;
  // Negated in unsigned arithmetic, because negating the magnitude 2^63 as a signed number would
  // overflow.
  int64_t s = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  if (s < lo || s > hi) return false;
  *value = s;
  return true;
}

bool toint32(std::string_view t, int32_t *value) {
  int64_t v;
  // On refusal v is 0, so *value is set in either case.
  bool ok = parseint(t, INT32_MIN, INT32_MAX, &v);
  *value = static_cast<int32_t>(v);
  return ok;
}

bool toint64(std::string_view t, int64_t *value) {
  return parseint(t, INT64_MIN, INT64_MAX, value);
}

// A decimal number filling the token: sign, digits with an optional
// fraction, optional exponent. Converted correctly rounded; text that
// overflows to infinity is refused, as are the texts of infinity and NaN.
bool toreal(kvrtaskt *task, std::string_view t, double *value) {
  // The form is checked by hand before the conversion: "5.", ".5" and "-1e3" pass, while ".", "1e"
  // and "0x1" don't. Unlike parseint, an empty token is refused.
  size_t i = 0, n = t.size();
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < n && t[i] == '.') {
    ++i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    size_t e = 0;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++e;
    if (e == 0) return false;
  }
  if (i != n) return false;
  // The token is followed in the line by whatever comes next, so it is copied to get a terminator
  // for the conversion.
  char buf[kLineCap];
  std::memcpy(buf, t.data(), n);
  buf[n] = '\0';
  char *end = nullptr;
  double v = dtoaenv_strtod(task->dtoa, buf, &end);
  // The conversion must stop exactly where the check above did.
  if (end != buf + n || std::isinf(v)) return false;
  *value = v;
  return true;
}

// A table of power-cone parameter groups (POWCONES or POW*CONES).
struct powtable {
  explicit powtable(sysenv *s) : start(KVR::IO::envallocator<int32_t>(s)), par(KVR::IO::envallocator<double>(s)) {}
  int32_t groups = 0;  // K, 0 until the section is read
  // Groups of 2 and 3 parameters give start = {0, 2, 5}, so group 1 owns par[2], par[3] and
  // par[4].
  vec<int32_t> start;  // group g owns par[start[g] .. start[g+1])
  vec<double> par;
};

// One coordinate entry as collected: a target row (AFE, variable or bar
// variable index), a column, the block position and the value, and the file
// line it came from.
struct entry {
  int64_t row;
  int32_t col;
  int32_t k, l;
  double value;
  int64_t line;
};

enum conekind { kFree, kPlus, kMinus, kZero, kQuad, kRQuad, kOther };

// Holds the state shared by the reading stages. The header stage fixes the counts and the first
// domain index of each section, setup turns them into expressions and variables, readdata collects
// entries checked against those counts, and apply passes them on. The stages depend on each
// other's results, so run() has to keep this order.
class reader {
 public:
  reader(kvrtaskt *task, sysfile *file, const char *name)
      : task_(task),
        pow_{powtable(task->sys), powtable(task->sys)},
        ints_(KVR::IO::envallocator<int32_t>(task->sys)),
        psdvar_(KVR::IO::envallocator<int32_t>(task->sys)),
        psdcon_(KVR::IO::envallocator<int32_t>(task->sys)),
        psdfirst_(KVR::IO::envallocator<int64_t>(task->sys)),
        objac_(KVR::IO::envallocator<entry>(task->sys)),
        ac_(KVR::IO::envallocator<entry>(task->sys)),
        bc_(KVR::IO::envallocator<entry>(task->sys)),
        hc_(KVR::IO::envallocator<entry>(task->sys)),
        dc_(KVR::IO::envallocator<entry>(task->sys)),
        objfc_(KVR::IO::envallocator<entry>(task->sys)),
        fc_(KVR::IO::envallocator<entry>(task->sys)) {
    // The cursor carries two line buffers and lives in task memory. A constructor can't return a
    // code, so a null result is left for run() to report.
    cur_ = static_cast<cursor *>(
        sysenv_alloc(task->sys, kSrc, __LINE__, 1, sizeof(cursor)));
    if (cur_) {
      new (cur_) cursor();
      cur_->task = task;
      cur_->file = file;
      cur_->name = name ? name : "";
      cur_->echo = kovraparam_getintvalue(task, KVR_IPAR_READ_DEBUG) != 0;
    }
  }
  ~reader() {
    // The cursor has no members that need a destructor, so freeing its memory is enough.
    if (cur_) sysenv_free(task_->sys, kSrc, __LINE__, cur_);
  }

  KVRrescode_enum run();

 private:
  // ---- failures ----
  KVRrescode_enum echo(KVRrescode_enum code) {
    // Shows where reading stood and returns the code it was given, so it can wrap a report call in
    // a return statement. Call it before another line is read, or position and text belong to the
    // wrong line.
    KVR_echotask(task_, KVR_STREAM_MSG, "Error (line=%ld,pos=%d):\n",
                 static_cast<long>(cur_->lineno), static_cast<int>(cur_->pos));
    if (cur_->echo)
      KVR_echotask(task_, KVR_STREAM_MSG, "%s\n", cur_->copy);
    else
      KVR_echotask(task_, KVR_STREAM_MSG, "Source line is not available.\n");
    return code;
  }
  KVRrescode_enum parseerror() {
    return echo(rescode_report_err_cbf_parse(kSrc, __LINE__, task_, cur_->lineno));
  }
  KVRrescode_enum syntaxerror() {
    return echo(rescode_report_err_cbf_syntax(kSrc, __LINE__, task_, cur_->lineno));
  }
  // The file ended, or could not be read, where a line is required.
  KVRrescode_enum missing() {
    // The cursor answers false both at the end of the file and after a failed read; the flag tells
    // which code applies.
    if (cur_->failed) return rescode_report_err_file_read(kSrc, __LINE__, task_, cur_->name);
    return rescode_report_err_end_of_file(kSrc, __LINE__, task_);
  }
  // A line that must exist; its absence is reported.
  KVRrescode_enum need() { return cur_->next() ? KVR_RES_OK : missing(); }
  // Between sections: the end of the file is fine, a read failure is not.
  KVRrescode_enum optional(bool *have) {
    *have = cur_->next();
    // With *have false and a zero result, the caller knows that the file ended in an orderly way.
    if (!*have && cur_->failed) return missing();
    return KVR_RES_OK;
  }

  // ---- small line readers ----
  // A line of integers filling it; parse error when not.
  KVRrescode_enum intline32(int32_t *a, int32_t *b = nullptr) {
    KVRrescode_enum r = need();
    if (r) return r;
    // The tokens are taken from left to right, b only when the caller passes it. A number too many
    // fails at atend(). The line is consumed after all checks.
    if (!toint32(cur_->token(), a) || (b && !toint32(cur_->token(), b)) || !cur_->atend())
      return parseerror();
    cur_->consume();
    return KVR_RES_OK;
  }
  KVRrescode_enum intline64(int64_t *a) {
    KVRrescode_enum r = need();
    if (r) return r;
    if (!toint64(cur_->token(), a) || !cur_->atend()) return parseerror();
    cur_->consume();
    return KVR_RES_OK;
  }
  KVRrescode_enum progress() {
    if (cur_->lineno >= cur_->nextprogress) {
      cur_->nextprogress += kProgressStep;
      KVRrescode_enum r = kovralog_callbackevent(task_, KVR_CALLBACK_IM_READ);
      if (r) return r;
    }
    return KVR_RES_OK;
  }

  // ---- sections ----
  KVRrescode_enum readversion();
  KVRrescode_enum readpowcones(powtable *t);
  KVRrescode_enum readheader();
  KVRrescode_enum readcones(bool var, int32_t *count, int32_t *runs, int64_t *firstdom);
  KVRrescode_enum appendcone(bool var, std::string_view name, int32_t d);
  KVRrescode_enum setup();
  KVRrescode_enum readdata();
  KVRrescode_enum readentries(int64_t count, int32_t nint, const int64_t *bounds,
                              vec<entry> *out, int32_t kind);
  KVRrescode_enum apply();

  kvrtaskt *task_;
  cursor *cur_ = nullptr;
  // Index 0 holds the POWCONES section and index 1 the POW*CONES section, the same numbering as
  // dual in appendcone and run().
  powtable pow_[2];

  bool hasobjsense_ = false, hasvar_ = false, hasint_ = false, hascon_ = false;
  bool haspsdvar_ = false, haspsdcon_ = false;
  // Number of variables and of the cone runs that make them up. Run k uses domain firstvardom_ +
  // k, which holds because readcones appends the domains of a section one after another.
  int32_t n_ = 0, varruns_ = 0;
  int64_t firstvardom_ = 0;
  // The same three values for the constraints. m_ is also the number of leading AFE rows that
  // ACOORD, BCOORD and FCOORD may name.
  int32_t m_ = 0, conruns_ = 0;
  int64_t firstcondom_ = 0;
  int64_t firstpsdcondom_ = 0;
  vec<int32_t> ints_;      // INT indices in file order
  vec<int32_t> psdvar_;    // PSDVAR orders
  vec<int32_t> psdcon_;    // PSDCON orders
  vec<int64_t> psdfirst_;  // first AFE row of each PSD constraint

  // Entries per section kind, in file order until apply() sorts them. Their rows are already AFE
  // rows, also for HCOORD and DCOORD, whose matrix positions readentries converts.
  vec<entry> objac_, ac_, bc_, hc_, dc_, objfc_, fc_;
};

KVRrescode_enum reader::readversion() {
  if (!cur_->next()) return missing();
  // The first line that is neither blank nor a comment has to be VER, with nothing after it; other
  // text gets a code of its own.
  if (cur_->text() != "VER")
    return rescode_report_err_cbf_no_version_specified(kSrc, __LINE__, task_);
  cur_->consume();
  KVRrescode_enum r = need();
  if (r) return r;
  int64_t version;
  if (!toint64(cur_->token(), &version) || !cur_->atend()) return syntaxerror();
  cur_->consume();
  return KVR_RES_OK;
}

KVRrescode_enum reader::readpowcones(powtable *t) {
  KVRrescode_enum r = need();
  if (r) return r;
  int32_t k, l;
  if (!toint32(cur_->token(), &k) || !toint32(cur_->token(), &l) || !cur_->atend())
    return syntaxerror();
  if (k < 1) return echo(rescode_report_err_cbf_invalid_number_of_cones(kSrc, __LINE__, task_, k));
  if (l < 1)
    return echo(rescode_report_err_cbf_invalid_dimension_of_cones(kSrc, __LINE__, task_, l));
  cur_->consume();
  // Begins with the 0 of group 0. A push after each group adds the end of that group, which is
  // also the start of the next.
  t->start.assign(1, 0);
  for (int32_t g = 0; g < k; ++g) {
    if ((r = need())) return r;
    int32_t n;
    if (!toint32(cur_->token(), &n) || !cur_->atend()) return syntaxerror();
    int32_t first = t->start[g];
    // The sum is formed in 64 bits. With l = 5 and 2 parameters read so far, a group of 3 still
    // fits and one of 4 is refused before its lines are read.
    if (static_cast<int64_t>(first) + n > l)
      return echo(rescode_report_err_cbf_power_cone_is_too_long(kSrc, __LINE__, task_));
    cur_->consume();
    for (int32_t p = 0; p < n; ++p) {
      if ((r = need())) return r;
      double v;
      if (!toreal(task_, cur_->token(), &v)) return syntaxerror();
      cur_->consume();
      if (v <= 0) return echo(rescode_report_err_cbf_invalid_power(kSrc, __LINE__, task_, v));
      t->par.push_back(v);
    }
    t->start.push_back(static_cast<int32_t>(t->par.size()));
  }
  // Set last, after all groups are in. As k is at least 1 here, run() can use a nonzero value as
  // the sign that the section was already read.
  t->groups = k;
  return KVR_RES_OK;
}

// Dimension rules of the named linear and quadratic cones; others pass here.
bool dimensionok(std::string_view name, int64_t d) {
  // These cones need at least one row, and QR needs two: "Q 1" passes while "QR 1" is refused.
  if (name == "F" || name == "L+" || name == "L-" || name == "L=" || name == "Q") return d > 0;
  if (name == "QR") return d > 1;
  return true;
}

KVRrescode_enum reader::appendcone(bool var, std::string_view name, int32_t d) {
  // The index the task returns is not passed on; readcones has noted the first one and counts from
  // there.
  int64_t idx = 0;
  if (name == "F") return KVR_appendrdomain(task_, d, &idx);
  if (name == "L+") return KVR_appendrplusdomain(task_, d, &idx);
  if (name == "L-") return KVR_appendrminusdomain(task_, d, &idx);
  if (name == "L=") return KVR_appendrzerodomain(task_, d, &idx);
  if (name == "Q") return KVR_appendquadraticconedomain(task_, d, &idx);
  if (name == "QR") return KVR_appendrquadraticconedomain(task_, d, &idx);
  if (name == "GMEANABS") return KVR_appendprimalgeomeanconedomain(task_, d, &idx);
  if (name == "GMEANABS*") return KVR_appenddualgeomeanconedomain(task_, d, &idx);
  if (name == "EXP" || name == "EXP*") {
    // The exponential cones exist in dimension 3 alone, and their append calls take no dimension.
    if (d != 3) return rescode_report_err_cbf_invalid_exp_dimension(kSrc, __LINE__, task_);
    return name == "EXP" ? KVR_appendprimalexpconedomain(task_, &idx)
                         : KVR_appenddualexpconedomain(task_, &idx);
  }
  if (!name.empty() && name[0] == '@') {
    // The form is "@", group number, ":", kind. In "@1:POW*" the colon is at position 2, the group
    // text is "1" and the kind "POW*" selects the second table.
    size_t colon = name.find(':');
    if (colon == std::string_view::npos) return syntaxerror();
    int32_t group;
    if (!toint32(name.substr(1, colon - 1), &group)) return syntaxerror();
    std::string_view kind = name.substr(colon + 1);
    int dual;
    if (kind == "POW")
      dual = 0;
    else if (kind == "POW*")
      dual = 1;
    else
      return syntaxerror();
    const powtable &t = pow_[dual];
    // Also catches a reference to a table that was not given, since groups is then 0.
    if (group < 0 || group >= t.groups)
      return echo(dual ? rescode_report_err_cbf_invalid_power_star_cone_index(kSrc, __LINE__,
                                                                              task_, group)
                       : rescode_report_err_cbf_invalid_power_cone_index(kSrc, __LINE__, task_,
                                                                         group));
    // With start = {0, 2, 5}, group 1 gives first = 2 and count = 3.
    int32_t first = t.start[group], count = t.start[group + 1] - first;
    // The cone needs a dimension of at least one per parameter, so 3 parameters with dimension 2
    // are a mismatch.
    if (d < count)
      return echo(dual ? rescode_report_err_cbf_power_star_cone_mismatch(kSrc, __LINE__, task_,
                                                                         group)
                       : rescode_report_err_cbf_power_cone_mismatch(kSrc, __LINE__, task_, group));
    const double *alpha = t.par.data() + first;
    return dual ? KVR_appenddualpowerconedomain(task_, d, count, alpha, &idx)
                : KVR_appendprimalpowerconedomain(task_, d, count, alpha, &idx);
  }
  return echo(var ? rescode_report_err_cbf_invalid_var_type(kSrc, __LINE__, task_, cur_->lineno)
                  : rescode_report_err_cbf_invalid_con_type(kSrc, __LINE__, task_, cur_->lineno));
}

// VAR or CON: the count line, then one run line per cone, each appending
// its domain.
KVRrescode_enum reader::readcones(bool var, int32_t *count, int32_t *runs, int64_t *firstdom) {
  KVRrescode_enum r = intline32(count, runs);
  if (r) return r;
  *firstdom = kovradomain_getnumdomain(task_);
  // Kept in 64 bits, so that adding a run's dimension can't overflow before the comparison with
  // the count.
  int64_t total = 0;
  for (int32_t k = 0; k < *runs; ++k) {
    if ((r = need())) return r;
    std::string_view name = cur_->token();
    int32_t d;
    if (!toint32(cur_->token(), &d) || !cur_->atend()) return parseerror();
    if (!dimensionok(name, d))
      return echo(rescode_report_err_cbf_invalid_domain_dimension(kSrc, __LINE__, task_,
                                                                   cur_->lineno));
    // Tested before the append, so a run that exceeds the announced count adds no domain.
    if (total + d > *count)
      return echo(var ? rescode_report_err_cbf_too_many_variables(kSrc, __LINE__, task_,
                                                                  cur_->lineno)
                      : rescode_report_err_cbf_too_many_constraints(kSrc, __LINE__, task_,
                                                                    cur_->lineno));
    // name is a view into the line buffer, so the line is consumed after this call and not before.
    if ((r = appendcone(var, name, d))) return r;
    total += d;
    cur_->consume();
  }
  // The dimensions of the runs must add up to the count exactly: with a count of 5, runs of 3 and
  // 2 pass, 3 and 1 are too few, and 3 and 3 stop above at the second run.
  if (total < *count) {
    // Given first, then expected, as the message reads.
    int32_t t = static_cast<int32_t>(total);
    return var ? rescode_report_err_cbf_too_few_variables(kSrc, __LINE__, task_, t, *count)
               : rescode_report_err_cbf_too_few_constraints(kSrc, __LINE__, task_, t, *count);
  }
  return KVR_RES_OK;
}

KVRrescode_enum reader::readheader() {
  KVRrescode_enum r = KVR_RES_OK;
  // The sections may come in any order, except that INT needs VAR before it, and each at most
  // once. The loop ends at the first line that is none of these keywords.
  for (;;) {
    bool have;
    if ((r = optional(&have)) || !have) return r;
    std::string_view kw = cur_->text();
    int64_t line = cur_->lineno;
    if (kw == "OBJSENSE") {
      cur_->consume();
      if (hasobjsense_) return echo(rescode_report_err_cbf_duplicate_obj(kSrc, __LINE__, task_, line));
      hasobjsense_ = true;
      if ((r = need())) return r;
      std::string_view s = cur_->text();
      if (s != "MIN" && s != "MAX")
        return echo(rescode_report_err_cbf_obj_sense(kSrc, __LINE__, task_, cur_->lineno));
      cur_->consume();
      r = KVR_putobjsense(task_, s == "MIN" ? KVR_OBJECTIVE_SENSE_MINIMIZE
                                            : KVR_OBJECTIVE_SENSE_MAXIMIZE);
    } else if (kw == "VAR") {
      cur_->consume();
      if (hasvar_) return echo(rescode_report_err_cbf_duplicate_var(kSrc, __LINE__, task_, line));
      hasvar_ = true;
      r = readcones(true, &n_, &varruns_, &firstvardom_);
    } else if (kw == "CON") {
      cur_->consume();
      if (hascon_) return echo(rescode_report_err_cbf_duplicate_con(kSrc, __LINE__, task_, line));
      hascon_ = true;
      r = readcones(false, &m_, &conruns_, &firstcondom_);
    } else if (kw == "INT") {
      cur_->consume();
      if (hasint_) return echo(rescode_report_err_cbf_duplicate_int(kSrc, __LINE__, task_, line));
      hasint_ = true;
      // The index check below needs n_, which is 0 until VAR has been read.
      if (!hasvar_) return echo(rescode_report_err_cbf_no_variables(kSrc, __LINE__, task_, line));
      int32_t c;
      if ((r = intline32(&c))) return r;
      if (c < 0) return rescode_report_err_cbf_too_few_ints(kSrc, __LINE__, task_, c, n_);
      if (c > n_) return rescode_report_err_cbf_too_many_ints(kSrc, __LINE__, task_, c, n_);
      for (int32_t t = 0; t < c; ++t) {
        int32_t j;
        if ((r = intline32(&j))) return r;
        if (j < 0 || j >= n_)
          return rescode_report_err_cbf_invalid_int_index(kSrc, __LINE__, task_, cur_->lineno, j);
        // Only stored here: the variables are not appended before setup() runs.
        ints_.push_back(j);
      }
    } else if (kw == "PSDVAR") {
      cur_->consume();
      if (haspsdvar_)
        return echo(rescode_report_err_cbf_duplicate_psdvar(kSrc, __LINE__, task_, line));
      haspsdvar_ = true;
      int32_t p;
      if ((r = intline32(&p))) return r;
      // A negative count is refused: none were given where at least 0 are expected.
      if (p < 0) return rescode_report_err_cbf_too_few_psdvar(kSrc, __LINE__, task_, p, 0);
      for (int32_t t = 0; t < p; ++t) {
        int32_t d;
        if ((r = intline32(&d))) return r;
        if (d < 1)
          return echo(rescode_report_err_cbf_invalid_psdvar_dimension(kSrc, __LINE__, task_,
                                                                      cur_->lineno, d));
        psdvar_.push_back(d);
      }
    } else if (kw == "PSDCON") {
      cur_->consume();
      if (haspsdcon_)
        return echo(rescode_report_err_cbf_duplicate_psdcon(kSrc, __LINE__, task_, line));
      haspsdcon_ = true;
      int32_t q;
      if ((r = intline32(&q))) return r;
      if (q < 0) return echo(rescode_report_err_cbf_invalid_num_psdcon(kSrc, __LINE__, task_, cur_->lineno));
      // Noted before the loop appends anything, so that PSD constraint i has domain
      // firstpsdcondom_ + i.
      firstpsdcondom_ = kovradomain_getnumdomain(task_);
      for (int32_t t = 0; t < q; ++t) {
        int32_t e;
        if ((r = intline32(&e))) return r;
        if (e < 1)
          return echo(rescode_report_err_cbf_invalid_dimension_of_psdcon(kSrc, __LINE__, task_,
                                                                         cur_->lineno));
        int64_t idx;
        // Entries in the lower triangle of an e by e symmetric matrix: e = 3 gives 6. Computed in
        // 64 bits, as e * (e + 1) soon leaves the 32-bit range.
        int64_t n = static_cast<int64_t>(e) * (e + 1) / 2;
        if ((r = KVR_appendsvecpsdconedomain(task_, n, &idx))) return r;
        psdcon_.push_back(e);
      }
    } else {
      // The line stays pending and readdata() examines it next. From there on a header keyword
      // counts as a syntax error.
      return KVR_RES_OK;
    }
    if (r) return r;
  }
}

// Appends the expressions, conic constraints and variables of the header:
// CON rows are AFE rows 0..m-1, then the PSD constraints' rows, then the
// rows of the variables in non-linear cones.
KVRrescode_enum reader::setup() {
  KVRrescode_enum r = KVR_RES_OK;
  // The first AFE row of the next block. It advances by the dimension of each block appended, in
  // step with the expressions in the task.
  int64_t w = 0;
  // Appends as many expressions as the domain has rows, then one conic constraint over rows w to w
  // + d - 1. The caller adds d to w afterwards, since it may still need the old value.
  auto appendacc = [&](int64_t dom, int64_t *d) {
    KVRrescode_enum rr = KVR_getdomainn(task_, dom, d);
    if (!rr) rr = KVR_appendafes(task_, *d);
    if (!rr) rr = KVR_appendaccseq(task_, dom, *d, w, nullptr);
    return rr;
  };
  // These blocks come first, so that a constraint row in the file is its AFE row without
  // conversion.
  for (int32_t k = 0; k < conruns_; ++k) {
    int64_t d;
    if ((r = appendacc(firstcondom_ + k, &d))) return r;
    w += d;
  }
  for (size_t i = 0; i < psdcon_.size(); ++i) {
    // Recorded before w moves on; readentries adds the position inside the triangle to it. Orders
    // 2 and 3 after 4 constraint rows give first rows 4 and 7.
    psdfirst_.push_back(w);
    int64_t d;
    if ((r = appendacc(firstpsdcondom_ + static_cast<int64_t>(i), &d))) return r;
    w += d;
  }
  if (varruns_ > 0) {
    if ((r = KVR_appendvars(task_, n_))) return r;
    int32_t j = 0;
    for (int32_t k = 0; k < varruns_; ++k) {
      int64_t dom = firstvardom_ + k, d;
      int32_t type;
      if ((r = KVR_getdomaintype(task_, dom, &type)) || (r = KVR_getdomainn(task_, dom, &d)))
        return r;
      // Linear cones become bounds and need no expressions: F is free, L= fixed at 0, L+ bounded
      // below by 0 and L- bounded above by 0.
      if (type == KVR_DOMAIN_R || type == KVR_DOMAIN_RZERO || type == KVR_DOMAIN_RPLUS ||
          type == KVR_DOMAIN_RMINUS) {
        int32_t bk = type == KVR_DOMAIN_R ? KVR_BK_FR
                     : type == KVR_DOMAIN_RZERO ? KVR_BK_FX
                     : type == KVR_DOMAIN_RPLUS ? KVR_BK_LO
                                                : KVR_BK_UP;
        if ((r = KVR_putvarboundsliceconst(task_, j, j + static_cast<int32_t>(d), bk, 0.0, 0.0)))
          return r;
      } else {
        if ((r = appendacc(dom, &d))) return r;
        // Row w + t gets the single coefficient 1 on variable j + t, so the conic constraint acts
        // on the variables themselves. They are made free, which leaves the cone as their
        // restriction.
        const double one = 1.0;
        for (int64_t t = 0; t < d; ++t) {
          int32_t var = j + static_cast<int32_t>(t);
          if ((r = KVR_putvarbound(task_, var, KVR_BK_FR, 0.0, 0.0)) ||
              (r = KVR_putafefrow(task_, w + t, 1, &var, &one)))
            return r;
        }
        w += d;
      }
      // The runs cover the variables in order without gaps, so the next one begins where this one
      // ends.
      j += static_cast<int32_t>(d);
    }
  }
  // Has to follow KVR_appendvars. An INT index lies below n_, and readcones accepts a positive n_
  // only with runs that fill it, so the variables exist by now.
  for (int32_t j : ints_)
    if ((r = KVR_putvartype(task_, j, KVR_VAR_TYPE_INT))) return r;
  if (!psdvar_.empty() &&
      (r = KVR_appendbarvars(task_, static_cast<int32_t>(psdvar_.size()), psdvar_.data())))
    return r;
  return KVR_RES_OK;
}

// Section kinds of readentries.
enum { kObjA, kA, kB, kObjF, kF, kH, kD };

// count lines of nint integers and one real. Indices of the kinds checked
// here lie in [0, bounds[t]); the PSD constraint sections check their own.
KVRrescode_enum reader::readentries(int64_t count, int32_t nint, const int64_t *bounds,
                                    vec<entry> *out, int32_t kind) {
  KVRrescode_enum r;
  // A count of zero or less reads no lines. Storage grows by one entry per line read, so a large
  // count in a short file ends in missing() and not in a large allocation.
  for (int64_t c = 0; c < count; ++c) {
    if ((r = need())) return r;
    // Four slots, as the widest sections, FCOORD and HCOORD, have four indices before the value.
    int64_t v[4] = {0, 0, 0, 0};
    double value;
    for (int32_t t = 0; t < nint; ++t)
      if (!parseint(cur_->token(), INT32_MIN, INT32_MAX, &v[t])) return parseerror();
    if (!toreal(task_, cur_->token(), &value) || !cur_->atend()) return parseerror();
    // Given for OBJACOORD, ACOORD and BCOORD. The other kinds pass null and are handled in the
    // switch.
    if (bounds)
      for (int32_t t = 0; t < nint; ++t)
        if (v[t] < 0 || v[t] >= bounds[t]) return parseerror();
    // The file line is kept because duplicates are found after the whole file has been read, when
    // the cursor has long moved on.
    entry e{0, 0, 0, 0, value, cur_->lineno};
    switch (kind) {
      case kObjA: e.col = static_cast<int32_t>(v[0]); break;
      case kA: e.row = v[0]; e.col = static_cast<int32_t>(v[1]); break;
      case kB: e.row = v[0]; break;
      // The indices of this kind are stored as read; the row stays 0.
      case kObjF:
        e.col = static_cast<int32_t>(v[0]);
        e.k = static_cast<int32_t>(v[1]);
        e.l = static_cast<int32_t>(v[2]);
        break;
      case kF:
        // Rows are CBF constraint rows: the expressions after them belong to
        // the PSD constraints and the variables' cones.
        if (v[0] < 0 || v[0] >= m_) return parseerror();
        e.row = v[0];
        e.col = static_cast<int32_t>(v[1]);
        e.k = static_cast<int32_t>(v[2]);
        e.l = static_cast<int32_t>(v[3]);
        break;
      default: {  // kH: i j k l; kD: i k l
        // DCOORD has no variable index, so j is 0 there, and k and l sit one place earlier than in
        // HCOORD.
        int64_t i = v[0], j = kind == kH ? v[1] : 0;
        int64_t k = v[kind == kH ? 2 : 1], l = v[kind == kH ? 3 : 2];
        int64_t q = static_cast<int64_t>(psdcon_.size());
        if (i < 0 || i >= q)
          return echo(rescode_report_err_cbf_invalid_psdcon_index(kSrc, __LINE__, task_,
                                                                  cur_->lineno, i));
        if (kind == kH && (j < 0 || j >= n_))
          return echo(rescode_report_err_cbf_invalid_psdcon_variable_index(kSrc, __LINE__, task_,
                                                                           cur_->lineno, j));
        // The order of PSD constraint i bounds both matrix indices.
        int64_t order = psdcon_[i];
        for (int64_t x : {k, l})
          if (x < 0 || x >= order)
            return echo(rescode_report_err_cbf_invalid_psdcon_block_index(kSrc, __LINE__, task_,
                                                                          cur_->lineno, x));
        // Entries (k, l) and (l, k) mean the same element; both are mapped to the lower triangle
        // and so to the same row, where apply() detects the repetition.
        int64_t hi = std::max(k, l), lo = std::min(k, l);
        // The scaled vector form multiplies off-diagonal elements by the square root of 2, so that
        // inner products of vectors equal those of the matrices. Diagonal elements stay as given.
        if (k != l) e.value *= 1.4142135623730951;
        // Lower triangle stacked column by column. For order 3, the element (2, 1) has hi = 2 and
        // lo = 1: 2 + 3 - 1 = 4, after the three rows of column 0 and the diagonal of column 1.
        e.row = psdfirst_[i] + hi + lo * order - lo * (lo + 1) / 2;
        e.col = static_cast<int32_t>(j);
        e.k = static_cast<int32_t>(k);
        e.l = static_cast<int32_t>(l);
      }
    }
    out->push_back(e);
    cur_->consume();
    if ((r = progress())) return r;
  }
  return KVR_RES_OK;
}

KVRrescode_enum reader::readdata() {
  KVRrescode_enum r;
  // The bounds follow the order of the indices on the line, so ACOORD has the row before the
  // column.
  const int64_t bn[1] = {n_}, bm[1] = {m_}, bmn[2] = {m_, n_};
  for (;;) {
    bool have;
    if ((r = optional(&have)) || !have) return r;
    std::string_view kw = cur_->text();
    int64_t line = cur_->lineno;
    if (kw == "OBJACOORD" || kw == "ACOORD" || kw == "BCOORD" || kw == "OBJFCOORD" ||
        kw == "FCOORD" || kw == "HCOORD" || kw == "DCOORD") {
      std::string kws(kw);  // the line buffer is reused below
      cur_->consume();
      int64_t count;
      if ((r = intline64(&count))) return r;
      if (kws == "OBJACOORD") {
        if (count > 0) r = readentries(count, 1, bn, &objac_, kObjA);
      } else if (kws == "ACOORD") {
        if (count > 0) r = readentries(count, 2, bmn, &ac_, kA);
      } else if (kws == "BCOORD") {
        // The count line must be followed by a line, even for no entries.
        if (!cur_->next()) return cur_->failed ? missing() : parseerror();
        if (count > 0) r = readentries(count, 1, bm, &bc_, kB);
      } else if (kws == "OBJFCOORD") {
        // No bounds are passed, and a count of zero or less simply skips the loop in readentries.
        r = readentries(count, 3, nullptr, &objfc_, kObjF);
      } else if (kws == "FCOORD") {
        r = readentries(count, 4, nullptr, &fc_, kF);
      } else if (kws == "HCOORD") {
        KVR_echotask(task_, KVR_STREAM_MSG, "numcoord: %ld\n", static_cast<long>(count));
        r = readentries(count, 4, nullptr, &hc_, kH);
      } else {
        r = readentries(count, 3, nullptr, &dc_, kD);
      }
      if (r) return r;
    } else if (kw == "OBJBCOORD") {
      cur_->consume();
      if ((r = need())) return r;
      double v;
      if (!toreal(task_, cur_->token(), &v)) return parseerror();
      cur_->consume();
      // The constant goes straight to the task, while the coordinate sections wait for apply().
      if ((r = KVR_putcfix(task_, v))) return r;
    } else if (kw == "CHANGE") {
      cur_->consume();
      return echo(rescode_report_err_cbf_unsupported_change(kSrc, __LINE__, task_));
    } else if (kw == "FCORD") {
      cur_->consume();
      return rescode_report_err_cbf_unsupported(kSrc, __LINE__, task_, line);
    } else {
      // Reached by unknown keywords and also by header sections that come after the first data
      // section.
      return syntaxerror();
    }
  }
}

// Stable order of the entries by row (counting sort over [0, rows)), then
// the first entry whose (row, col) - or row alone when bycol is false -
// repeats an earlier one; -1 when none. marks: zero ints over the columns.
int64_t sortunique(vec<entry> *list, int64_t rows, bool bycol, vec<int32_t> *marks) {
  vec<entry> &e = *list;
  const int64_t n = static_cast<int64_t>(e.size());
  // Leaves before start is built, so an empty list costs no array over the rows.
  if (n == 0) return -1;
  vec<int64_t> start(static_cast<size_t>(rows + 1), 0, e.get_allocator());
  // Counts are stored one place further on, so that the running sum yields the first position of
  // each row. Rows 2, 0, 2 with rows = 3 give start = {0, 1, 1, 3}.
  for (const entry &x : e) ++start[static_cast<size_t>(x.row + 1)];
  for (int64_t r = 0; r < rows; ++r) start[r + 1] += start[r];
  vec<entry> sorted(e.size(), e.get_allocator());
  // Taken in list order, so entries of one row keep their file order and the repeated entry
  // reported is the later one.
  for (const entry &x : e) sorted[static_cast<size_t>(start[x.row]++)] = x;
  e.swap(sorted);
  int64_t found = -1;
  // Each round treats one row, the entries from s up to t, and stops at the first repetition.
  for (int64_t s = 0; s < n && found < 0;) {
    int64_t t = s;
    for (; t < n && e[t].row == e[s].row; ++t) {
      if (!bycol) {
        // Without columns, a second entry in the same row is already a repetition.
        if (t > s) {
          found = t;
          break;
        }
        continue;
      }
      int32_t &mk = (*marks)[static_cast<size_t>(e[t].col)];
      if (mk) {
        found = t;
        break;
      }
      mk = 1;
    }
    // Resets only the columns just marked, so the cost follows the entries and not the number of
    // columns. On a repetition t points at the repeated entry, whose column is among those
    // cleared; marks is all zero again for the next row or call.
    if (bycol)
      for (int64_t u = s; u < std::min(t + 1, n); ++u) (*marks)[static_cast<size_t>(e[u].col)] = 0;
    s = t;
  }
  return found;
}

// Hands the collected coordinates to the task.
KVRrescode_enum reader::apply() {
  KVRrescode_enum r = KVR_RES_OK;
  sysenv *sys = task_->sys;
  // Bounds the sort. ACOORD rows lie below m_ and HCOORD rows inside the PSD blocks, so both stay
  // under this number and never meet the rows of the variables' cones.
  const int64_t numafe = kovraafe_getnumafe(task_);
  // One mark per variable, at least one in all. The same array serves all calls of sortunique,
  // which hands it back zeroed.
  vec<int32_t> marks(static_cast<size_t>(std::max<int64_t>(n_, 1)), 0,
                     KVR::IO::envallocator<int32_t>(sys));
  vec<int32_t> idx{KVR::IO::envallocator<int32_t>(sys)};
  vec<double> val{KVR::IO::envallocator<double>(sys)};

  // Objective: one row 0 over the variables.
  for (entry &x : objac_) x.row = 0;
  // With a single row, the check amounts to finding a variable given twice.
  int64_t dup = sortunique(&objac_, 1, true, &marks);
  if (dup >= 0) return rescode_report_err_cbf_duplicate_objacoord(kSrc, __LINE__, task_, objac_[dup].col);
  if (!objac_.empty()) {
    for (const entry &x : objac_) idx.push_back(x.col), val.push_back(x.value);
    if ((r = KVR_putclist(task_, static_cast<int32_t>(idx.size()), idx.data(), val.data())))
      return r;
  }

  // F rows of the constraints (ACOORD) and of the PSD constraints (HCOORD).
  for (int pass = 0; pass < 2; ++pass) {
    vec<entry> &list = pass == 0 ? ac_ : hc_;
    // An HCOORD row stands for one matrix element, so a repeated pair of row and column also
    // covers (k, l) given again as (l, k).
    dup = sortunique(&list, numafe, true, &marks);
    if (dup >= 0) {
      const entry &x = list[dup];
      if (pass == 0)
        return rescode_report_err_cbf_duplicate_acoord(kSrc, __LINE__, task_,
                                                       static_cast<int32_t>(x.row), x.col);
      // The same matrix entry of one variable given twice: its block index
      // names an entry already given.
      return rescode_report_err_cbf_invalid_psdcon_block_index(kSrc, __LINE__, task_, x.line, x.k);
    }
    // Sorting made the entries of a row adjacent; the run from s to t goes to the task in a single
    // call. Rows without entries are not touched.
    for (size_t s = 0; s < list.size();) {
      size_t t = s;
      idx.clear();
      val.clear();
      for (; t < list.size() && list[t].row == list[s].row; ++t)
        idx.push_back(list[t].col), val.push_back(list[t].value);
      if ((r = KVR_putafefrow(task_, list[s].row, static_cast<int32_t>(idx.size()), idx.data(),
                              val.data())))
        return r;
      s = t;
    }
  }

  // Constants of the constraints (BCOORD) and of the PSD constraints (DCOORD).
  for (int pass = 0; pass < 2; ++pass) {
    vec<entry> &list = pass == 0 ? bc_ : dc_;
    // Only the copy is sorted for the check; the constants are then stored in file order.
    vec<entry> order(list);
    dup = sortunique(&order, numafe, false, &marks);
    if (dup >= 0) {
      const entry &x = order[dup];
      if (pass == 0)
        return rescode_report_err_cbf_duplicate_bcoord(kSrc, __LINE__, task_,
                                                       static_cast<int32_t>(x.row));
      return rescode_report_err_cbf_invalid_psdcon_block_index(kSrc, __LINE__, task_, x.line, x.k);
    }
    for (const entry &x : list)
      if ((r = KVR_putafeg(task_, x.row, x.value))) return r;
  }

  // Semidefinite terms; the task refuses repeated matrix entries.
  if (!objfc_.empty()) {
    // The task takes parallel arrays, so the entries are split by field with matching positions.
    vec<int32_t> j{KVR::IO::envallocator<int32_t>(sys)}, k(j.get_allocator()), l(j.get_allocator());
    val.clear();
    for (const entry &x : objfc_)
      j.push_back(x.col), k.push_back(x.k), l.push_back(x.l), val.push_back(x.value);
    if ((r = KVR_putbarcblocktriplet(task_, static_cast<int64_t>(j.size()), j.data(), k.data(),
                                     l.data(), val.data())))
      return r;
  }
  if (!fc_.empty()) {
    vec<int64_t> i{KVR::IO::envallocator<int64_t>(sys)};
    vec<int32_t> j{KVR::IO::envallocator<int32_t>(sys)}, k(j.get_allocator()), l(j.get_allocator());
    val.clear();
    // The rows passed on lie below m_, as readentries checked, so the semidefinite terms go to
    // constraint rows alone.
    for (const entry &x : fc_)
      i.push_back(x.row), j.push_back(x.col), k.push_back(x.k), l.push_back(x.l),
          val.push_back(x.value);
    if ((r = KVR_putafebarfblocktriplet(task_, static_cast<int64_t>(i.size()), i.data(),
                                        j.data(), k.data(), l.data(), val.data())))
      return r;
  }
  return KVR_RES_OK;
}

KVRrescode_enum reader::run() {
  // Reports the failed cursor allocation of the constructor; the steps below all use cur_.
  if (!cur_) return rescode_report_err_space(kSrc, __LINE__, task_);
  KVRrescode_enum r = readversion();
  // The power-cone tables are read ahead of the header because a cone name such as "@0:POW" needs
  // its parameters as soon as its domain is appended.
  while (!r) {
    bool have;
    // The end of the file is accepted here. The later stages then find nothing to read and work
    // with zero counts.
    if ((r = optional(&have)) || !have) break;
    int dual;
    if (cur_->text() == "POWCONES")
      dual = 0;
    else if (cur_->text() == "POW*CONES")
      dual = 1;
    else
      break;
    cur_->consume();
    // One section of each kind is allowed; the two kinds don't exclude each other and may come in
    // either order.
    if (pow_[dual].groups > 0)
      return echo(dual ? rescode_report_err_cbf_duplicate_pow_star_cones(kSrc, __LINE__, task_)
                       : rescode_report_err_cbf_duplicate_pow_cones(kSrc, __LINE__, task_));
    r = readpowcones(&pow_[dual]);
  }
  // Another keyword left the loop above with its line still pending, and readheader starts with
  // that line.
  if (!r) r = readheader();
  if (!r) r = setup();
  if (!r) r = readdata();
  if (!r) r = apply();
  return r;
}

}  // namespace

KVRrescode_enum kovracbf_read(kvrtaskt *task, sysfile *file, const char *name) {
  // The vectors of the reader may throw at any stage. Leaving the block destroys the reader, which
  // gives back the cursor and the collected entries. What had already been appended to the task is
  // not taken back here.
  try {
    reader rd(task, file, name);
    return rd.run();
  } catch (const std::bad_alloc &) {
    return rescode_report_err_space(kSrc, __LINE__, task);
  }
}

KVRrescode_enum kovracbf_readstream(kvrtaskt *task, KVR::IO::AbstractReader *reader,
                                    const char *name) {
  // Wraps the stream as a line-readable file for the duration of the call. The wrapper is closed
  // whether the reading succeeded or not, and the code of the reading is what the caller gets.
  sysfile *file = nullptr;
  if (sysfile_fromreader(task->sys, reader, &file) != SYSFILE_OK)
    return rescode_report_err_space(kSrc, __LINE__, task);
  KVRrescode_enum r = kovracbf_read(task, file, name);
  sysfile_close(&file);
  return r;
}
