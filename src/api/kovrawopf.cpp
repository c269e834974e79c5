/*
 * Turns an optimization task into OPF text, section by section. kovrawopf_write builds a Writer
 * for one call; its run() reads the counts, checks for items it cannot write, picks the name
 * prefixes and then calls the section methods that the options switch on. Output goes byte by byte
 * through the buffered writer, whose byte count also drives the line wrapping. Variable,
 * constraint and cone names are built in one shared scratch string, which must be written out
 * before the next name is built. A library call that fails is thrown as its result code and ends
 * the writing.
 */
#include "api/kovrawopf.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "api/constnames.h"
#include "api/kovra.h"
#include "api/kovraacc.h"
#include "api/kovradat.h"
#include "api/kovradjc.h"
#include "api/kovralog.h"
#include "api/kovranam.h"
#include "api/kovraio.h"
#include "api/kovraparam.h"
#include "api/paramtable.h"
#include "api/rescode.h"
#include "cpub/gio.h"
#include "cpub/systime.h"

static const char *const kSrc = "src/api/kovrawopf";

namespace {

bool isalpha_(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isdigit_(unsigned char c) { return c >= '0' && c <= '9'; }

// Only a is lowered, and only its ASCII letters, so b has to be given in lower case: INF in a
// matches inf in b, while upper-case letters in b would match nothing.
bool sameicase(std::string_view a, const char *b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// Words the reader takes for keywords where a name may stand.
bool iskeyword(std::string_view s) {
  // Whole words only: free in any mix of cases counts, free1 does not.
  return sameicase(s, "inf") || sameicase(s, "infinity") || sameicase(s, "free") ||
         sameicase(s, "nan");
}

// The inside of a quoted text: what the reader's escapes give back as the
// same bytes (quote and backslash escaped, line-ending bytes after a
// backslash).
void escaped(std::string &out, std::string_view s, char quote) {
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // The raw byte follows the backslash: a tab becomes a backslash and a tab, not a backslash and
    // the letter t. Only the quote character in use is escaped, so a double quote inside single
    // quotes stays as it is.
    if (c == static_cast<unsigned char>(quote) || c == '\\' || c == 8 || c == 9 || c == 10 ||
        c == 12 || c == 13)
      out.push_back('\\');
    out.push_back(ch);
  }
}

}  // namespace

// Appends to out and leaves clearing it to the caller. With letter x and index 3, the name cost
// gives x3_cost, an empty bare name gives x3, and a name with a blank gets quotes around prefix
// and name together. Without a letter an empty bare name adds nothing at all, so a class with
// empty names needs a letter.
void kovrawopf_encodename(std::string &out, const char *name, bool bare, int64_t index,
                          const char *letter) {
  const std::string_view s(name ? name : "");
  const bool hasletter = letter && *letter;
  // A leading digit forces quotes even when a letter will stand before it. A null name has already
  // become an empty one here.
  bool quote = !bare || (!s.empty() && isdigit_(static_cast<unsigned char>(s[0])));
  for (char c : s)
    if (!isalpha_(static_cast<unsigned char>(c)) && !isdigit_(static_cast<unsigned char>(c)) &&
        c != '_')
      quote = true;
  // A prefix makes the keyword part of another word: free becomes x3_free and needs no quotes.
  // Without the prefix the reader would take it for a bound.
  if (!hasletter && iskeyword(s)) quote = true;
  if (quote) out.push_back('"');
  if (hasletter) {
    fmt::format_to(std::back_inserter(out), "{}{}", letter, index);
    // When quotes are forced the underscore is written even for an empty name.
    if (!s.empty() || quote) out.push_back('_');
  }
  if (quote) {
    escaped(out, s, '"');
    out.push_back('"');
  } else {
    out.append(s);
  }
}

namespace {

// The position in the table is the status value, so the order of the words must not change: 5
// gives PRIM_INFEAS_CER. A value outside 0 to 9 gives an empty text instead of a read past the
// table.
const char *solstatext(int32_t s) {
  static const char *const t[] = {"UNKNOWN",         "OPTIMAL",         "PRIM_FEAS",
                                  "DUAL_FEAS",       "PRIM_AND_DUAL_FEAS", "PRIM_INFEAS_CER",
                                  "DUAL_INFEAS_CER", "PRIM_ILLPOSED_CER", "DUAL_ILLPOSED_CER",
                                  "INTEGER_OPTIMAL"};
  return s >= 0 && s <= 9 ? t[s] : "";
}
// Same scheme for status keys with the range 0 to 6; 3 gives LOW.
const char *sktext(int32_t k) {
  static const char *const t[] = {"UNK", "BAS", "SUPBAS", "LOW", "UPR", "FIX", "INF"};
  return k >= 0 && k <= 6 ? t[k] : "";
}

// Serves one write. It owns neither the task, the options nor the buffer, and o is a reference, so
// all three must outlive run(). The counts and the three letters are set by run() before a section
// reads them.
class Writer {
 public:
  Writer(kvrtaskt *task, const OpfWriteOptions &o, KVR::IO::BufferedWriter *bw)
      : task(task), o(o), bw(bw), out(bw) {}
  void run();

 private:
  // Turns a result code into an exception, so a section stops at its first failing call and needs
  // no error path of its own.
  static void call(KVRrescode_enum r) {
    if (r != KVR_RES_OK) throw r;
  }
  // Counts bytes, not characters, so a multi-byte letter in a name uses up several places of the
  // line length.
  int64_t pos() const { return static_cast<int64_t>(bw->bytecount); }
  void put(std::string_view s) {
    for (char c : s) bw->put(c);
  }
  void put(char c) { bw->put(c); }
  // The plain fmt form gives the shortest decimal text that reads back as the same double, so no
  // precision is lost in the file.
  void num(double v) { fmt::format_to(out, "{}", v); }
  // The answer passes through call(), so a callback result other than KVR_RES_OK ends the writing
  // at this point.
  void event() { call(kovralog_callbackevent(task, KVR_CALLBACK_WRITE_OPF)); }
  // Overwrites scratch, so nothing kept there survives a call. In generic mode the name is passed
  // as empty and letter() has returned x, which makes variable 4 read x4.
  void varname(int32_t j) {
    scratch.clear();
    kovrawopf_encodename(scratch, o.genericnames ? "" : kovranam_getvarname(task, j), true, j,
                         xletter);
    put(scratch);
  }
  void conname(int32_t i) {
    scratch.clear();
    kovrawopf_encodename(scratch, o.genericnames ? "" : kovranam_getconname(task, i), true, i,
                         cletter);
    put(scratch);
  }
  // Breaks the line once more than linelength bytes stand since mark. mark is set one past the
  // current position because the newline itself takes that byte. With a length of 80 and mark at
  // 0, position 80 stays on the line and position 81 breaks it, leaving mark at 82.
  void wrapcheck() {
    if (pos() - mark > o.linelength) {
      mark = pos() + 1;
      put('\n');
    }
  }
  void linterms(int64_t n, const int32_t *sub, const double *val);
  void quadpart(int64_t n, const int32_t *qi, const int32_t *qj, const double *qv);
  void namelist(const std::vector<int32_t> &js);
  const char *letter(int32_t cls, int64_t n, const char *l);
  void header();
  void hints();
  void variables();
  void objective();
  void constraints();
  void bounds();
  void integers();
  void parameters();
  void solutions();

  kvrtaskt *task;
  const OpfWriteOptions &o;
  KVR::IO::BufferedWriter *bw;
  KVR::IO::BufferedWriterIterator out;
  // Byte position from which the current line's length is measured; each section that wraps sets
  // it before its first term.
  int64_t mark = 0;
  int32_t numvar = 0, numcon = 0, numcone = 0;
  // An empty letter means that the class is written with its plain names, without an index.
  const char *xletter = "", *cletter = "", *kletter = "";
  std::string scratch;
};

// Writes a sum such as - 2.5 x0 + x1: the first term carries a sign only when negative, and a
// coefficient of 1 is left out. Nothing is written for n of 0, in which case the pointers are not
// read.
void Writer::linterms(int64_t n, const int32_t *sub, const double *val) {
  for (int64_t k = 0; k < n; ++k) {
    double a = val[k];
    if (k == 0) {
      if (a < 0) {
        put("- ");
        a = -a;
      }
    } else {
      // Breaks fall only between terms, so a line can pass the limit by the length of the term
      // that crossed it.
      wrapcheck();
      if (a < 0) {
        put(" - ");
        a = -a;
      } else {
        put(" + ");
      }
    }
    if (a != 1.0) {
      num(a);
      put(' ');
    }
    varname(sub[k]);
  }
}

// Writes the quadratic part with its factor 0.5 outside the parentheses. The entries (0,0,2.5) and
// (1,0,0.75) become + 0.5 (2.5 x0 ^ 2 + 1.5 x1 * x0 ).
void Writer::quadpart(int64_t n, const int32_t *qi, const int32_t *qj, const double *qv) {
  if (n < 1) return;
  put(" + 0.5 (");
  for (int64_t k = 0; k < n; ++k) {
    // An entry off the diagonal stands for itself and its mirror image in the symmetric matrix, so
    // its value counts twice in the written product; a diagonal entry counts once.
    double q = qi[k] == qj[k] ? qv[k] : 2.0 * qv[k];
    if (k > 0) wrapcheck();
    if (q < 0) {
      put(" - ");
      q = -q;
    } else if (k > 0) {
      put(" + ");
    }
    if (q != 1.0) {
      num(q);
      put(' ');
    }
    varname(qi[k]);
    if (qi[k] == qj[k]) {
      put(" ^ 2");
    } else {
      put(" * ");
      varname(qj[k]);
    }
  }
  put(" )");
}

// Needs at least one index, since js.back() is read without a check; variables() and integers()
// are called or continue only when there is one. A single name stays on the line of the opening
// tag, more names start on a line of their own.
void Writer::namelist(const std::vector<int32_t> &js) {
  if (js.size() == 1) {
    varname(js[0]);
    return;
  }
  put("\n  ");
  // The two indent blanks belong to the line, so start is set back to where they begin and a fresh
  // line measures 2.
  int64_t start = pos() - 2;
  for (size_t k = 0; k + 1 < js.size(); ++k) {
    // A fresh line holds two bytes: a line length of 2 or less puts names
    // on the current line.
    if (pos() - start >= o.linelength && pos() - start > 2) {
      put("\n  ");
      start = pos() - 2;
    }
    varname(js[k]);
    put(' ');
  }
  // The last name is written outside the loop so that no blank trails it.
  varname(js.back());
}

// Decides for a whole class whether names get an index prefix: either all of its items do or none.
// One empty or repeated name is enough to need it, because the written name is what tells items
// apart in the file.
const char *Writer::letter(int32_t cls, int64_t n, const char *l) {
  if (o.genericnames) return l;
  if (n == 0) return "";
  int32_t i1 = 0, i2 = 0;
  call(kovranam_findduplicate(task, cls, &i1, &i2));
  // An index below n is taken as a repeated name that was found.
  if (i1 < n) return l;
  for (int64_t i = 0; i < n; ++i) {
    const char *s = kovranam_getname(task, cls, i);
    if (!s || !*s) return l;
  }
  return "";
}

void Writer::header() {
  int32_t major = 0, minor = 0, rev = 0;
  call(KVR_getversion(&major, &minor, &rev));
  put("[comment]\n");
  fmt::format_to(out, "   Written by KOVRA version {}.{}.{}\n", major, minor, rev);
  const time_t now = std::time(nullptr);
  struct tm t {};
  // When the local time cannot be had, the date and time lines are left out and the comment
  // section stays valid.
  if (sysenv_localtime(task->sys, &now, &t))
    fmt::format_to(out, "   Date {:02}-{:02}-{:02}\n   Time {:02}:{:02}:{:02}\n", t.tm_mday,
                   t.tm_mon + 1, t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
  put("[/comment]\n\n");
  const char *name = kovranam_gettaskname(task);
  if (name && *name) {
    scratch.clear();
    // With bare set to false the problem name is quoted whatever its bytes are.
    kovrawopf_encodename(scratch, name, false, 0, "");
    put("[problemname]");
    put(scratch);
    put("[/problemname]\n\n");
  }
}

void Writer::hints() {
  int64_t anz = 0, qnz = 0;
  call(KVR_getnumanz64(task, &anz));
  call(KVR_getnumqobjnz64(task, &qnz));
  // The hint covers the quadratic entries of the objective and of all constraints together, hence
  // the sum over the rows.
  for (int32_t i = 0; i < numcon; ++i) {
    int64_t k = 0;
    call(KVR_getnumqconknz64(task, i, &k));
    qnz += k;
  }
  fmt::format_to(out,
                 "[hints]\n  [hint NUMVAR] {} [/hint]\n  [hint NUMCON] {} [/hint]\n"
                 "  [hint NUMANZ] {} [/hint]\n  [hint NUMQNZ] {} [/hint]\n"
                 "  [hint NUMCONE] {} [/hint]\n[/hints]\n\n",
                 numvar, numcon, anz, qnz, numcone);
}

// Lists every variable by index order before any expression uses one; run() calls this only when
// numvar is above zero.
void Writer::variables() {
  put("[variables disallow_new_variables]");
  std::vector<int32_t> js(static_cast<size_t>(numvar));
  for (int32_t j = 0; j < numvar; ++j) js[j] = j;
  namelist(js);
  put("\n[/variables]\n\n");
}

// Collects the nonzero linear coefficients first, because linterms writes every entry it is given,
// zeros included. The constant comes last, after the quadratic part.
void Writer::objective() {
  const int32_t sense = kovradat_getobjsense(task);
  const char *sensetext = sense == 0 ? "minimize" : sense == 1 ? "maximize" : "undefined";
  const char *name = o.genericnames ? "obj" : kovranam_getobjname(task);
  std::vector<double> c(static_cast<size_t>(numvar));
  if (numvar > 0) call(KVR_getc(task, c.data()));
  std::vector<int32_t> sub;
  std::vector<double> val;
  for (int32_t j = 0; j < numvar; ++j)
    if (c[j] != 0.0) sub.push_back(j), val.push_back(c[j]);
  int32_t qnz = 0;
  call(KVR_getnumqobjnz(task, &qnz));
  std::vector<int32_t> qi(static_cast<size_t>(qnz)), qj(static_cast<size_t>(qnz));
  std::vector<double> qv(static_cast<size_t>(qnz));
  if (qnz > 0) {
    int32_t got = 0;
    call(KVR_getqobj(task, qnz, &got, qi.data(), qj.data(), qv.data()));
  }
  double cfix = 0;
  call(KVR_getcfix(task, &cfix));
  mark = pos();
  if (name && *name) {
    // The name in single quotes with escapes: a quote in it cannot end it.
    scratch.assign("'");
    escaped(scratch, name, '\'');
    scratch.push_back('\'');
    // scratch has to go out here: the first varname call in linterms overwrites it.
    fmt::format_to(out, "[objective {} {}]", sensetext, scratch);
  } else {
    fmt::format_to(out, "[objective {}]", sensetext);
  }
  // With no terms and a zero constant only the opening and closing tags are written, with no empty
  // body line.
  const bool body = !sub.empty() || qnz > 0 || cfix != 0.0;
  if (body) put("\n    ");
  linterms(static_cast<int64_t>(sub.size()), sub.data(), val.data());
  quadpart(qnz, qi.data(), qj.data(), qv.data());
  if (cfix != 0.0) {
    if (pos() - mark > o.linelength) put("\n    ");
    if (cfix >= 0) {
      put(" + ");
      num(cfix);
    } else {
      put(" - ");
      num(-cfix);
    }
  }
  if (body) put('\n');
  put("[/objective]\n");
}

void Writer::constraints() {
  put("[constraints]\n");
  // The largest quadratic entry count of any row sizes qi, qj and qv once for the whole loop. When
  // it is 0 the second loop makes no quadratic calls.
  int32_t most = 0;
  for (int32_t i = 0; i < numcon; ++i) {
    int32_t k = 0;
    call(KVR_getnumqconknz(task, i, &k));
    if (k > most) most = k;
  }
  // A row has at most one entry per variable, so numvar places are enough for every row.
  std::vector<int32_t> sub(static_cast<size_t>(numvar));
  std::vector<double> val(static_cast<size_t>(numvar));
  std::vector<int32_t> qi(static_cast<size_t>(most)), qj(static_cast<size_t>(most));
  std::vector<double> qv(static_cast<size_t>(most));
  for (int32_t i = 0; i < numcon; ++i) {
    event();
    mark = pos();
    put("  [con ");
    conname(i);
    put(']');
    int32_t bk = 0, nz = 0;
    double bl = 0, bu = 0;
    call(KVR_getconbound(task, i, &bk, &bl, &bu));
    if (numvar > 0) call(KVR_getarow(task, i, &nz, sub.data(), val.data()));
    // The lower bound goes before the expression and the upper bound after it, so a ranged row
    // reads 1.5 <= x0 + x1 <= 4.5. A fixed row gets an equals sign at the end, and a free row
    // shows the bare expression.
    if (bk == KVR_BK_LO || bk == KVR_BK_RA) {
      put(' ');
      num(bl);
      put(" <= ");
    } else {
      put(' ');
    }
    linterms(nz, sub.data(), val.data());
    if (most > 0) {
      int64_t qn = 0, got = 0;
      call(KVR_getnumqconknz64(task, i, &qn));
      if (qn > 0) {
        call(KVR_getqconk64(task, i, qn, &got, qi.data(), qj.data(), qv.data()));
        quadpart(got, qi.data(), qj.data(), qv.data());
      }
    }
    if (bk == KVR_BK_UP || bk == KVR_BK_RA) {
      put(" <= ");
      num(bu);
    } else if (bk == KVR_BK_FX) {
      put(" = ");
      num(bu);
    }
    put(" [/con]\n");
  }
  put("[/constraints]\n\n");
}

void Writer::bounds() {
  event();
  // Cones consist of variables, so returning here loses no cone.
  if (numvar == 0) return;
  put("[bounds]\n");
  const size_t n = static_cast<size_t>(numvar);
  std::vector<int32_t> bk(n);
  std::vector<double> bl(n), bu(n);
  call(KVR_getvarboundslice(task, 0, numvar, bk.data(), bl.data(), bu.data()));
  for (int32_t j = 0; j < numvar; ++j) {
    put("  [b] ");
    if (bk[j] == KVR_BK_LO || bk[j] == KVR_BK_RA) {
      num(bl[j]);
      put(" <= ");
    }
    varname(j);
    if (bk[j] == KVR_BK_UP || bk[j] == KVR_BK_RA) {
      put(" <= ");
      num(bu[j]);
    } else if (bk[j] == KVR_BK_FX) {
      put(" = ");
      num(bu[j]);
    } else if (bk[j] == KVR_BK_FR) {
      put(" free");
    }
    put(" [/b]\n");
  }
  std::vector<int32_t> mem;
  for (int32_t k = 0; k < numcone; ++k) {
    int32_t ct = 0, nm = 0;
    double p = 0;
    call(KVR_getconeinfo(task, k, &ct, &p, &nm));
    // KVR_getconeinfo gives the member count, and mem must have that size before KVR_getcone fills
    // it.
    mem.resize(static_cast<size_t>(nm));
    call(KVR_getcone(task, k, &ct, &p, &nm, mem.data()));
    switch (ct) {
      case KVR_CT_QUAD: put("  [cone quad"); break;
      case KVR_CT_RQUAD: put("  [cone rquad"); break;
      case KVR_CT_PEXP: put("  [cone pexp"); break;
      case KVR_CT_DEXP: put("  [cone dexp"); break;
      case KVR_CT_PPOW: fmt::format_to(out, "  [cone ppow '{}'", p); break;
      case KVR_CT_DPOW: fmt::format_to(out, "  [cone dpow '{}'", p); break;
      default: put("  [cone zero"); break;
    }
    // Scratch holds the cone name only until the next statement writes it; the member names then
    // reuse it.
    scratch.clear();
    kovrawopf_encodename(scratch, o.genericnames ? "" : kovranam_getconename(task, k), true, k,
                         kletter);
    fmt::format_to(out, " {}] ", scratch);
    for (int32_t m = 0; m < nm; ++m) {
      if (m) put(',');
      varname(mem[m]);
    }
    put(" [/cone]\n");
  }
  put("[/bounds]\n\n");
}

void Writer::integers() {
  std::vector<int32_t> js;
  for (int32_t j = 0; j < numvar; ++j) {
    int32_t t = 0;
    call(KVR_getvartype(task, j, &t));
    if (t == KVR_VAR_TYPE_INT) js.push_back(j);
  }
  if (js.empty()) return;
  put("[integer]");
  namelist(js);
  put("\n[/integer]\n\n");
}

void Writer::parameters() {
  const std::string banner(50, '#');
  fmt::format_to(out, "[vendor kovra]\n  [parameters]\n    {}\n    # INTEGER parameters\n    {}\n",
                 banner, banner);
  for (int32_t i = 0; i < PARAMTABLE_NUMINT; ++i) {
    int32_t v = 0;
    call(KVR_getintparam(task, i, &v));
    const char *name = nullptr, *prefix = nullptr, *symbol = nullptr;
    constnames_iparamsymbol(i, v, &name, &prefix, &symbol);
    // A value with a symbolic name is written as that symbol, any other value as a plain number.
    if (symbol)
      fmt::format_to(out, "    [p KVR_IPAR_{}] KVR_{}{} [/p]\n", paramtable_ints[i].name,
                     prefix ? prefix : "", symbol);
    else
      fmt::format_to(out, "    [p KVR_IPAR_{}] {} [/p]\n", paramtable_ints[i].name, v);
  }
  fmt::format_to(out, "\n    {}\n    # DOUBLE parameters\n    {}\n", banner, banner);
  for (int32_t i = 0; i < PARAMTABLE_NUMDOU; ++i) {
    double v = 0;
    call(KVR_getdouparam(task, i, &v));
    fmt::format_to(out, "    [p KVR_DPAR_{}] {} [/p]\n", paramtable_dous[i].name, v);
  }
  put("  [/parameters]\n[/vendor]\n\n");
}

void Writer::solutions() {
  put("[solutions]\n");
  // order, on and kNames are parallel: position s means the same solution in all three.
  const int32_t order[3] = {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG};
  const int32_t on[3] = {o.solitr, o.solbas, o.solitg};
  static const char *const kNames[3] = {"interior", "basic", "integer"};
  const size_t nv = static_cast<size_t>(numvar), nc = static_cast<size_t>(numcon);
  for (int s = 0; s < 3; ++s) {
    const int32_t w = order[s];
    int32_t def = 0;
    call(KVR_solutiondef(task, w, &def));
    // A solution needs both to be defined in the task and to be switched on.
    if (!def || !on[s]) continue;
    int32_t solsta = 0;
    call(KVR_getsolsta(task, w, &solsta));
    fmt::format_to(out, "  [solution {} status={}]\n    # Variable solution\n", kNames[s],
                   solstatext(solsta));
    std::vector<int32_t> skx(nv), skc(nc);
    std::vector<double> xx(nv), slx(nv), sux(nv), snx(nv), xc(nc), y(nc), slc(nc), suc(nc);
    const bool itg = w == KVR_SOL_ITG;
    if (numvar > 0) {
      call(KVR_getskx(task, w, skx.data()));
      call(KVR_getxx(task, w, xx.data()));
      // The integer solution has no dual values, so these arrays stay zero and are also kept out
      // of the lines below.
      if (!itg) {
        call(KVR_getslx(task, w, slx.data()));
        call(KVR_getsux(task, w, sux.data()));
      }
    }
    const bool conic = numcone > 0 && w == KVR_SOL_ITR;
    if (conic && numvar > 0) call(KVR_getsnx(task, w, snx.data()));
    if (numcon > 0) {
      call(KVR_getskc(task, w, skc.data()));
      call(KVR_getxc(task, w, xc.data()));
      if (!itg) {
        call(KVR_gety(task, w, y.data()));
        call(KVR_getslc(task, w, slc.data()));
        call(KVR_getsuc(task, w, suc.data()));
      }
    }
    for (int32_t j = 0; j < numvar; ++j) {
      put("    [var ");
      varname(j);
      fmt::format_to(out, "] sk={} lvl={}", sktext(skx[j]), xx[j]);
      if (!itg) fmt::format_to(out, " sl={} su={}", slx[j], sux[j]);
      // The conic dual value is shown only where it is nonzero, so variables outside the cones
      // usually carry no sn item.
      if (conic && snx[j] != 0.0) fmt::format_to(out, " sn={}", snx[j]);
      put(" [/var]\n");
    }
    for (int32_t i = 0; i < numcon; ++i) {
      put("    [con ");
      conname(i);
      fmt::format_to(out, "] sk={} lvl={}", sktext(skc[i]), xc[i]);
      if (!itg) fmt::format_to(out, "  y={} sl={} su={}", y[i], slc[i], suc[i]);
      put(" [/con]\n");
    }
    put("  [/solution]\n");
    event();
  }
  put("[/solutions]\n");
}

void Writer::run() {
  call(KVR_getnumvar(task, &numvar));
  call(KVR_getnumcon(task, &numcon));
  call(KVR_getnumcone(task, &numcone));
  // These checks come before the first byte is written, so a refused task gets no partial text
  // from this class. With the ignore parameter set, such items are silently left out.
  if (!kovraparam_getintvalue(task, KVR_IPAR_WRITE_IGNORE_INCOMPATIBLE_ITEMS)) {
    if (kovradat_getnumbarvar(task) > 0)
      throw rescode_report_err_invalid_file_format_for_sym_mat(kSrc, __LINE__, task);
    if (kovradjc_getnumdjc(task) > 0)
      throw rescode_report_err_invalid_file_format_for_disjunctive_constraints(kSrc, __LINE__,
                                                                                task);
    if (kovraacc_getnumacc(task) > 0)
      throw rescode_report_err_invalid_file_format_for_affine_conic_constraints(kSrc, __LINE__,
                                                                                 task);
  }
  // Must follow the counts and precede the sections, since each name written later depends on
  // these letters.
  xletter = letter(KOVRANAM_VAR, numvar, "x");
  cletter = letter(KOVRANAM_CON, numcon, "c");
  kletter = letter(KOVRANAM_CONE, numcone, "k");
  if (o.header) header();
  if (o.hints) hints();
  if (o.problem) {
    if (numvar > 0) variables();
    objective();
    // Rows without variables keep their bounds and names.
    if (numcon > 0) constraints();
    bounds();
    integers();
  }
  if (o.parameters) parameters();
  if (o.solutions) solutions();
}

}  // namespace

// Every field is overwritten, so the defaults in the struct matter only to callers that fill in
// their own options.
OpfWriteOptions kovrawopf_options(kvrtaskt *task) {
  OpfWriteOptions o;
  o.genericnames = kovraparam_getintvalue(task, KVR_IPAR_WRITE_GENERIC_NAMES);
  o.linelength = kovraparam_getintvalue(task, KVR_IPAR_OPF_WRITE_LINE_LENGTH);
  o.hints = kovraparam_getintvalue(task, KVR_IPAR_OPF_WRITE_HINTS);
  o.parameters = kovraparam_getintvalue(task, KVR_IPAR_OPF_WRITE_PARAMETERS);
  o.header = kovraparam_getintvalue(task, KVR_IPAR_OPF_WRITE_HEADER);
  o.problem = kovraparam_getintvalue(task, KVR_IPAR_OPF_WRITE_PROBLEM);
  o.solutions = kovraparam_getintvalue(task, KVR_IPAR_OPF_WRITE_SOLUTIONS);
  o.solbas = kovraparam_getintvalue(task, KVR_IPAR_OPF_WRITE_SOL_BAS);
  o.solitr = kovraparam_getintvalue(task, KVR_IPAR_OPF_WRITE_SOL_ITR);
  o.solitg = kovraparam_getintvalue(task, KVR_IPAR_OPF_WRITE_SOL_ITG);
  return o;
}

KVRrescode_enum kovrawopf_write(kvrtaskt *task, const OpfWriteOptions &options,
                                KVR::IO::AbstractWriter *target) {
  // The lambda captures by reference, so it has to run before this function returns. The temporary
  // Writer lives just for that one run().
  return kovraio_writebuffered(task, target,
                               [&](KVR::IO::BufferedWriter *bw) { Writer(task, options, bw).run(); });
}
