/*
 * Turns an optimization task into PTF text. Writer::run() first lets gather() read the counts,
 * sort the matrix entries by row, mark cone members and encode every item name; the section
 * methods then write from that data and fetch the remaining values from the task as they go.
 * Wrapping relies on mark, the byte position of the current line's start, which each section sets
 * before its terms. Affine conic rows have no names of their own and are numbered on from the last
 * constraint, in the same way in the constraints and in the solutions. A failing library call is
 * thrown as its result code.
 */
#include "api/kovrawptf.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "api/constnames.h"
#include "api/kovra.h"
#include "api/kovranam.h"
#include "api/kovraio.h"
#include "api/kovraparam.h"
#include "api/kovrapp/namemap.h"
#include "api/kovrasol.h"
#include "api/paramtable.h"
#include "api/rescode.h"
#include "cpub/gio.h"

namespace {

// Digits and the marks allowed by isplain are missing here, so a name such as 2x or -a gets quotes
// and cannot be mistaken for a number or a sign.
bool isplainfirst(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
// The at sign is not in this set, so a name that contains one is quoted, and an at sign outside
// quotes always starts a generated part.
bool isplain(unsigned char c) {
  return isplainfirst(c) || (c >= '0' && c <= '9') || c == '!' || c == '-' || c == '.' ||
         c == '|';
}

}  // namespace

// Appends one name to out. An empty or null name gives the generated form, so index 3 with prefix
// x reads @x3 whether or not dup is set. A repeated name keeps its text and gets the same part
// behind it: cost becomes cost@x3, and a quoted name has it after the closing quote.
void kovrawptf_encodename(std::string &out, const char *name, const char *prefix, int64_t index,
                          bool dup) {
  // Read as unsigned bytes, so that values from 128 up compare as such; with a signed char they
  // would be negative and look like control codes.
  const unsigned char *p = reinterpret_cast<const unsigned char *>(name ? name : "");
  if (!*p) {
    fmt::format_to(std::back_inserter(out), "@{}{}", prefix, index);
    return;
  }
  bool plain = isplainfirst(p[0]);
  // Stops at the first byte that is not plain; the first byte has already passed the stricter
  // test.
  for (const unsigned char *q = p; plain && *q; ++q) plain = isplain(*q);
  if (plain) {
    out.append(reinterpret_cast<const char *>(p));
  } else {
    out.push_back('\'');
    for (const unsigned char *q = p; *q; ++q) {
      const unsigned char c = *q;
      switch (c) {
        case 8: out += "\\b"; break;
        case 9: out += "\\t"; break;
        case 10: out += "\\n"; break;
        case 13: out += "\\r"; break;
        case '\'': out += "\\'"; break;
        case '\\': out += "\\\\"; break;
        default:
          // Every other control byte and every byte from 128 up is written as two hex digits, one
          // escape per byte, so a two-byte UTF-8 letter takes two escapes. The quoted text is
          // therefore pure ASCII.
          if (c < 32 || c >= 128)
            fmt::format_to(std::back_inserter(out), "\\x{:02x}", c);
          else
            out.push_back(static_cast<char>(c));
      }
    }
    out.push_back('\'');
  }
  if (dup) fmt::format_to(std::back_inserter(out), "@{}{}", prefix, index);
}

namespace {

using Iter = KVR::IO::BufferedWriterIterator;

// Encoded names of one item class, back to back.
struct NameList {
  std::string chars;
  // Holds one entry more than there are names, starting with 0; name i runs from offsets[i] to
  // offsets[i + 1]. The names ab and c give the text abc and the offsets 0, 2, 3.
  std::vector<int64_t> offsets{0};
  // The view points into chars, and a later add() may move that text, so views are taken only once
  // the list is complete.
  std::string_view operator[](int64_t i) const {
    return std::string_view(chars).substr(static_cast<size_t>(offsets[i]),
                                          static_cast<size_t>(offsets[i + 1] - offsets[i]));
  }
  // The index put into a generated name is the number of names already held, so items must be
  // added in index order and without gaps.
  void add(const char *name, const char *prefix, bool dup) {
    kovrawptf_encodename(chars, name, prefix, static_cast<int64_t>(offsets.size()) - 1, dup);
    offsets.push_back(static_cast<int64_t>(chars.size()));
  }
};

// Bound key with its two limits. Which of the limits counts depends on bk, and bound() reads only
// that one or both.
struct Bound {
  int32_t bk;
  double lo, up;
};

const char *const kProbTypes[] = {"Linear Problem", "Quadratic Objective Problem",
                                  "Quadratically Constrained Problem", "Conic Problem",
                                  "Mixed integer problem"};
const char *const kKeys[] = {"unknown", "basic", "super_basic", "at_lower",
                             "at_upper", "fixed", "infinite"};
// A status picks one word from this table and one from the dual table at the same position: 2
// gives feasible for the primal side and unknown for the dual side. The order of both must follow
// the status values.
const char *const kSolstaPrimal[] = {"unknown",    "optimal",       "feasible",     "unknown",
                                     "feasible",   "notdefined",    "infeas_cert",  "notdefined",
                                     "illposed_cert", "optimal"};
const char *const kSolstaDual[] = {"unknown",     "optimal",    "unknown",       "feasible",
                                   "feasible",    "infeas_cert", "notdefined",   "illposed_cert",
                                   "notdefined",  "unknown"};
const char *const kProstaPrimal[] = {"unknown",    "feasible",   "feasible",
                                     "unknown",    "infeasible", "unknown",
                                     "infeasible", "illposed",   "unbounded_or_infeasible"};
const char *const kProstaDual[] = {"unknown",    "feasible",   "unknown",
                                   "feasible",   "unknown",    "infeasible",
                                   "infeasible", "illposed",   "unbounded_or_infeasible"};

// n has to be the true length of the table, as nothing else guards the read. An index outside it
// gives unknown.
const char *tabletext(const char *const *table, size_t n, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < n ? table[i] : "unknown";
}

// Serves one run() only: gather() appends to the name lists and to intvars, so a second run on the
// same object would write from doubled data.
class Writer {
 public:
  Writer(kvrtaskt *task, KVR::IO::BufferedWriter *bw) : task(task), bw(bw), out(bw) {}
  void run();

 private:
  // Leaves the current section at once by throwing the code, and so passes through run() to
  // whatever called it.
  static void call(KVRrescode_enum r) {
    if (r != KVR_RES_OK) throw r;
  }
  int64_t pos() const { return static_cast<int64_t>(bw->bytecount); }
  void put(char c) { bw->put(c); }
  void put(std::string_view s) {
    for (char c : s) bw->put(c);
  }
  void blanks(int n) {
    for (int i = 0; i < n; ++i) bw->put(' ');
  }
  void num(double v) { fmt::format_to(out, "{}", v); }
  template <typename T>
  void dec(T v) {
    fmt::format_to(out, "{}", v);
  }
  void nl() { bw->put('\n'); }
  // The separator before the next piece of a line that may wrap.
  void sep(int cont) {
    if (pos() - mark >= 80) {
      nl();
      mark = pos();
      blanks(cont);
    } else {
      put(' ');
    }
  }
  void bound(const Bound &b);
  void domain(int64_t dom);
  void linterms(int level, int64_t n, const int32_t *sub, const double *val, bool *wrote);
  // Weighted matrices of one inner-product term; leading or signed form.
  void matterm(int64_t n, const int64_t *sub, const double *w, std::string_view barvar,
               bool leading);
  void afeexpr(int level, int64_t afe, double constant);
  void names();
  void gather();
  void tasksection();
  void objective();
  void constraints();
  void variables();
  void matrices();
  void integers();
  void solutions();
  void solution(int32_t whichsol);
  void keyline(int32_t sk, int flags, double a, double b, double c);
  void keylineconic(int32_t sk, int flags, double a, double b, double c, double d);
  void parameters();

  kvrtaskt *task;
  KVR::IO::BufferedWriter *bw;
  Iter out;
  int64_t mark = 0;
  // When set, own names are ignored and every item gets its generated name.
  bool generic = false;

  int32_t numvar = 0, numcon = 0, numcone = 0, numbarvar = 0;
  int64_t numacc = 0, numdjc = 0, numafe = 0, numsymmat = 0;
  NameList vars, barvars, cons, cones, accs, djcs;
  std::string taskname, objname;
  // A by rows.
  std::vector<int64_t> arow;
  std::vector<int32_t> asub;
  std::vector<double> aval;
  // barA entry indexes by rows.
  std::vector<int64_t> barrow, baridx;
  std::vector<char> incone;
  std::vector<int32_t> intvars;
  // Scratch.
  std::vector<int32_t> tsub;
  std::vector<double> tval;
  std::vector<int64_t> msub;
  std::vector<double> mw;
  std::vector<int32_t> fbar;
  std::vector<int64_t> fptr, fnum, fterm;
  std::vector<double> fw;
  std::vector<int32_t> conemem;
};

// Writes a range such as [1.5;+inf], a single value for a fixed item, or an empty pair of brackets
// for a free one, since the default case adds nothing.
void Writer::bound(const Bound &b) {
  put('[');
  switch (b.bk) {
    case KVR_BK_LO: num(b.lo); put(";+inf"); break;
    case KVR_BK_UP: put("-inf;"); num(b.up); break;
    case KVR_BK_FX: num(b.lo); break;
    case KVR_BK_RA: num(b.lo); put(';'); num(b.up); break;
    default: break;
  }
  put(']');
}

// Power cones list their exponents, as in [PPOW(3;0.2,0.8)] for dimension 3 and two exponents.
// Exponential cones are written without a dimension, the remaining kinds with one, as in
// [QUAD(4)]. A type outside the table leaves the brackets empty.
void Writer::domain(int64_t dom) {
  int32_t type = 0;
  int64_t n = 0;
  call(KVR_getdomaintype(task, dom, &type));
  call(KVR_getdomainn(task, dom, &n));
  static const char *const kNames[] = {"FREE",     "ZERO",     "POSITIVE", "NEGATIVE", "QUAD",
                                       "RQUAD",    "PEXP",     "DEXP",     "PPOW",     "DPOW",
                                       "PGEOMEAN", "DGEOMEAN", "SVECPSD"};
  put('[');
  if (type >= 0 && type <= 12) {
    put(kNames[type]);
    if (type == KVR_DOMAIN_PRIMAL_POWER_CONE || type == KVR_DOMAIN_DUAL_POWER_CONE) {
      int64_t pn = 0, nleft = 0;
      call(KVR_getpowerdomaininfo(task, dom, &pn, &nleft));
      // nleft is the number of exponents, which differs from the dimension n, so it alone sizes
      // this vector.
      std::vector<double> alpha(static_cast<size_t>(nleft));
      if (nleft > 0) call(KVR_getpowerdomainalpha(task, dom, alpha.data()));
      put('(');
      dec(n);
      put(';');
      for (int64_t i = 0; i < nleft; ++i) {
        if (i) put(',');
        num(alpha[static_cast<size_t>(i)]);
      }
      put(')');
    } else if (type != KVR_DOMAIN_PRIMAL_EXP_CONE && type != KVR_DOMAIN_DUAL_EXP_CONE) {
      put('(');
      dec(n);
      put(')');
    }
  }
  put(']');
}

// Every term brings its own sign and a separator before it, the first one included, so terms can
// follow any text on the line. A coefficient of 1 or -1 shows the sign alone. level sets the
// indent of wrapped lines: 2 gives 12 blanks. wrote may be null, and it is only ever set, so one
// flag can cover several calls.
void Writer::linterms(int level, int64_t n, const int32_t *sub, const double *val, bool *wrote) {
  for (int64_t k = 0; k < n; ++k) {
    const double a = val[k];
    // Entries that are zero or not a number are skipped and do not count as written.
    if (a == 0.0 || std::isnan(a)) continue;
    sep(4 * (level + 1));
    if (a == 1.0) {
      put("+ ");
    } else if (a == -1.0) {
      put("- ");
    } else if (a > 0) {
      put("+ ");
      num(a);
      put(' ');
    } else {
      put("- ");
      num(-a);
      put(' ');
    }
    put(vars[sub[k]]);
    if (wrote) *wrote = true;
  }
}

// Writes one product of weighted matrices with a matrix variable. With leading set, the weights 1
// and -2.5 on matrices 0 and 1 give + <M0 - 2.5 M1;X0>; without it the first matrix also gets a
// spaced sign, + < + M0 - 2.5 M1;X0>. The numbers after M are the ones matrices() writes in its
// own section.
void Writer::matterm(int64_t n, const int64_t *sub, const double *w, std::string_view barvar,
                     bool leading) {
  put("+ <");
  for (int64_t k = 0; k < n; ++k) {
    const bool neg = w[k] < 0;
    if (leading && k == 0) {
      if (neg) put('-');
    } else {
      put(neg ? " - " : " + ");
    }
    const double m = std::fabs(w[k]);
    if (m != 1.0) {
      num(m);
      put(' ');
    }
    put('M');
    dec(sub[k]);
  }
  put(';');
  put(barvar);
  put('>');
}

// Writes one affine expression: linear terms, then matrix terms, then the constant, which the
// caller has already combined from the expression's own constant and the offset of its conic row.
void Writer::afeexpr(int level, int64_t afe, double constant) {
  int32_t nz = 0;
  call(KVR_getafefrownumnz(task, afe, &nz));
  // The buffers only grow and are shared by all rows, so nz and not their size tells how many
  // entries belong to this one.
  if (tsub.size() < static_cast<size_t>(nz)) {
    tsub.resize(static_cast<size_t>(nz));
    tval.resize(static_cast<size_t>(nz));
  }
  call(KVR_getafefrow(task, afe, &nz, tsub.data(), tval.data()));
  bool wrote = false;
  linterms(level, nz, tsub.data(), tval.data(), &wrote);
  if (numbarvar > 0) {
    int32_t numentr = 0;
    int64_t numterm = 0;
    call(KVR_getafebarfrowinfo(task, afe, &numentr, &numterm));
    if (numentr > 0) {
      fbar.resize(static_cast<size_t>(numentr));
      fptr.resize(static_cast<size_t>(numentr));
      fnum.resize(static_cast<size_t>(numentr));
      fterm.resize(static_cast<size_t>(numterm));
      fw.resize(static_cast<size_t>(numterm));
      call(KVR_getafebarfrow(task, afe, fbar.data(), fptr.data(), fnum.data(), fterm.data(),
                             fw.data()));
      // Terms of all matrix variables lie in flat arrays: fptr[e] is where entry e begins in fterm
      // and fw, and fnum[e] is how many it has.
      for (int32_t e = 0; e < numentr; ++e) {
        if (fnum[e] < 1) continue;
        sep(4 * (level + 1));
        matterm(fnum[e], fterm.data() + fptr[e], fw.data() + fptr[e], barvars[fbar[e]], false);
        wrote = true;
      }
    }
  }
  // A row without any term still gets its constant, even a zero, so that the line is not left
  // without an expression.
  if (constant != 0.0 || !wrote) {
    // Comparisons with NaN are false, so without this test a NaN constant would take the negative
    // branch.
    if (constant >= 0 || std::isnan(constant)) {
      put(" + ");
      num(constant);
    } else {
      put(" - ");
      num(-constant);
    }
  }
}

// Finds repeated names, then fills the six lists. Needs the counts from gather(). Classes 0 to 2
// form one name space and 3 to 5 the other: a variable 0 and a matrix variable 1 both called a
// become a@x0 and a@X1, while a constraint called a keeps its plain name.
void Writer::names() {
  generic = kovraparam_getintvalue(task, KVR_IPAR_WRITE_GENERIC_NAMES) == 1;
  // Duplicate flags on the task's names: variables, bar variables and cones
  // (written as variable blocks) share one space, constraints, ACCs and DJCs
  // another.
  const auto name = [&](int cls, int64_t i) -> const char * {
    const char *s = nullptr;
    switch (cls) {
      case 0: s = kovranam_getvarname(task, static_cast<int32_t>(i)); break;
      case 1: s = kovranam_getbarvarname(task, static_cast<int32_t>(i)); break;
      case 2: s = kovranam_getconename(task, static_cast<int32_t>(i)); break;
      case 3: s = kovranam_getconname(task, static_cast<int32_t>(i)); break;
      case 4: s = kovranam_getaccname(task, i); break;
      default: s = kovranam_getdjcname(task, i); break;
    }
    // Never gives null, which strlen and the string views below rely on.
    return s ? s : "";
  };
  const int64_t counts[6] = {numvar, numbarvar, numcone, numcon, numacc, numdjc};
  std::vector<char> dup[6];
  for (int space = 0; space < 2; ++space) {
    KVR::ptf::namemap<long> map(task->sys, 0);
    // This first pass only adds up sizes, so the map can reserve its room before the names go in.
    int64_t bytes = 0, n = 0;
    for (int cls = 3 * space; cls < 3 * space + 3; ++cls)
      for (int64_t i = 0; i < counts[cls]; ++i, ++n) bytes += std::strlen(name(cls, i));
    map.reserve(bytes, n);
    for (int cls = 3 * space; cls < 3 * space + 3; ++cls)
      for (int64_t i = 0; i < counts[cls]; ++i) {
        const std::string_view s = name(cls, i);
        const KVR::ptf::base_namemap::found f = map.find(s);
        // The value stored with a name is the number of its uses: 1 when added, one more for each
        // later find. Empty names are not added, as they get a generated name anyway.
        if (f.flag)
          ++map.value_at(f.index);
        else if (!s.empty())
          map.value_at(map.add(s)) = 1;
      }
    for (int cls = 3 * space; cls < 3 * space + 3; ++cls) {
      dup[cls].assign(static_cast<size_t>(counts[cls]), 0);
      for (int64_t i = 0; i < counts[cls]; ++i) {
        const KVR::ptf::base_namemap::found f = map.find(name(cls, i));
        // The flags need a pass of their own, because the count is final only after the whole
        // space has been seen; the first holder of a repeated name must be marked too.
        dup[cls][static_cast<size_t>(i)] = f.flag && map.value_at(f.index) >= 2;
      }
    }
  }
  NameList *lists[6] = {&vars, &barvars, &cones, &cons, &accs, &djcs};
  // Prefixes differ in every class, and upper case separates matrix variables from variables and
  // conic constraints from constraints.
  static const char *const prefixes[6] = {"x", "X", "k", "c", "C", "D"};
  for (int cls = 0; cls < 6; ++cls)
    for (int64_t i = 0; i < counts[cls]; ++i)
      lists[cls]->add(generic ? "" : name(cls, i), prefixes[cls], dup[cls][static_cast<size_t>(i)]);
  if (!generic) {
    const char *t = kovranam_gettaskname(task);
    const char *o = kovranam_getobjname(task);
    // Neither name needs an index, and as both are known to be non-empty here, the prefix passed
    // along is not used.
    if (t && *t) kovrawptf_encodename(taskname, t, "task", 0, false);
    if (o && *o) kovrawptf_encodename(objname, o, "obj", 0, false);
  }
}

// Fills the shared state that the sections read, so it has to run first. Both matrix parts end up
// sorted by row, which lets constraints() take row i from a single stretch of the arrays.
void Writer::gather() {
  call(KVR_getnumvar(task, &numvar));
  call(KVR_getnumcon(task, &numcon));
  call(KVR_getnumcone(task, &numcone));
  call(KVR_getnumbarvar(task, &numbarvar));
  call(KVR_getnumacc(task, &numacc));
  call(KVR_getnumdjc(task, &numdjc));
  call(KVR_getnumafe(task, &numafe));
  call(KVR_getnumsymmat(task, &numsymmat));
  int64_t anz = 0;
  call(KVR_getnumanz64(task, &anz));
  std::vector<int32_t> ti(static_cast<size_t>(anz)), tj(static_cast<size_t>(anz));
  std::vector<double> tv(static_cast<size_t>(anz));
  if (anz > 0) call(KVR_getatrip(task, anz, ti.data(), tj.data(), tv.data()));
  // Rows by a stable counting sort.
  arow.assign(static_cast<size_t>(numcon) + 1, 0);
  // Counts go one place to the right, so that the running sum below turns them into row starts.
  // For entries in rows 1, 0, 1 of a two-row matrix, arow becomes 0, 1, 2 and then 0, 1, 3.
  for (int64_t k = 0; k < anz; ++k) ++arow[static_cast<size_t>(ti[k]) + 1];
  for (int32_t i = 0; i < numcon; ++i) arow[i + 1] += arow[i];
  asub.resize(static_cast<size_t>(anz));
  aval.resize(static_cast<size_t>(anz));
  {
    // A copy of the row starts serves as the write position of each row, so arow itself stays
    // intact. In the example above the three entries land at places 1, 0 and 2, and the entries of
    // one row keep their order.
    std::vector<int64_t> next(arow.begin(), arow.end() - 1);
    for (int64_t k = 0; k < anz; ++k) {
      const int64_t at = next[static_cast<size_t>(ti[k])]++;
      asub[at] = tj[k];
      aval[at] = tv[k];
    }
  }
  // Set up even without matrix variables: constraints() reads it for each row and then finds empty
  // stretches.
  barrow.assign(static_cast<size_t>(numcon) + 1, 0);
  if (numbarvar > 0) {
    int64_t n = 0;
    call(KVR_getnumbaranz(task, &n));
    std::vector<int64_t> idx(static_cast<size_t>(n));
    std::vector<int32_t> rows(static_cast<size_t>(n));
    if (n > 0) call(KVR_getbarasparsity(task, n, &n, idx.data()));
    for (int64_t k = 0; k < n; ++k) {
      int32_t i = 0, j = 0;
      call(KVR_getbaraidxij(task, idx[k], &i, &j));
      // The row is kept beside the entry's index, so the placing loop need not ask the task for it
      // again.
      rows[k] = i;
      ++barrow[static_cast<size_t>(i) + 1];
    }
    for (int32_t i = 0; i < numcon; ++i) barrow[i + 1] += barrow[i];
    baridx.resize(static_cast<size_t>(n));
    std::vector<int64_t> next(barrow.begin(), barrow.end() - 1);
    for (int64_t k = 0; k < n; ++k) baridx[next[static_cast<size_t>(rows[k])]++] = idx[k];
  }
  // Marks the members of old-style cones. variables() and solution() leave them out of the plain
  // list and write them below their cone instead.
  incone.assign(static_cast<size_t>(numvar), 0);
  for (int32_t k = 0; k < numcone; ++k) {
    int32_t ct = 0, nm = 0;
    double p = 0;
    call(KVR_getconeinfo(task, k, &ct, &p, &nm));
    conemem.resize(static_cast<size_t>(nm));
    call(KVR_getcone(task, k, &ct, &p, &nm, conemem.data()));
    for (int32_t m = 0; m < nm; ++m) incone[static_cast<size_t>(conemem[m])] = 1;
  }
  for (int32_t j = 0; j < numvar; ++j) {
    int32_t t = 0;
    call(KVR_getvartype(task, j, &t));
    if (t == KVR_VAR_TYPE_INT) intvars.push_back(j);
  }
  // Comes last, as it needs the item counts read above.
  names();
}

void Writer::tasksection() {
  // The name, if there is one, goes on the heading line; the counts follow as comment lines that
  // start with a hash sign.
  put("Task");
  if (!taskname.empty()) {
    put(' ');
    put(taskname);
  }
  nl();
  int32_t major = 0, minor = 0, rev = 0, probtype = 0;
  call(KVR_getversion(&major, &minor, &rev));
  call(KVR_getprobtype(task, &probtype));
  int64_t fnz = 0, anz = 0;
  call(KVR_getafefnumnz(task, &fnz));
  call(KVR_getnumanz64(task, &anz));
  fmt::format_to(out, "    # Written by KOVRA v{}.{}.{}\n", major, minor, rev);
  fmt::format_to(out, "    # problemtype: {}\n",
                 probtype >= 0 && probtype <= 4 ? kProbTypes[probtype] : "???");
  fmt::format_to(out, "    # number of linear variables: {}\n", numvar);
  fmt::format_to(out, "    # number of linear constraints: {}\n", numcon);
  fmt::format_to(out, "    # number of  old-style cones: {}\n", numcone);
  fmt::format_to(out, "    # number of positive semidefinite variables: {}\n", numbarvar);
  fmt::format_to(out, "    # number of positive semidefinite matrixes: {}\n", numsymmat);
  fmt::format_to(out, "    # number of affine conic constraints: {}\n", numacc);
  fmt::format_to(out, "    # number of disjunctive constraints: {}\n", numdjc);
  // The line on affine expressions appears only when the task has some.
  if (numafe >= 1)
    fmt::format_to(out, "    # number scalar affine expressions/nonzeros : {}/{}\n", numafe, fnz);
  fmt::format_to(out, "    # number of old-style A nonzeros: {}\n", anz);
}

void Writer::objective() {
  put("Objective");
  if (!objname.empty()) {
    put(' ');
    put(objname);
  }
  nl();
  int32_t sense = 0;
  call(KVR_getobjsense(task, &sense));
  mark = pos();
  // Any sense other than minimize is written as Maximize. mark was taken just before, so the
  // keyword counts toward the line width.
  put(sense == KVR_OBJECTIVE_SENSE_MINIMIZE ? "    Minimize" : "    Maximize");
  std::vector<double> c(static_cast<size_t>(numvar));
  if (numvar > 0) call(KVR_getc(task, c.data()));
  bool wrote = false;
  for (int32_t j = 0; j < numvar; ++j) {
    if (c[j] == 0.0) continue;
    // Passes one coefficient at a time, so no list of the nonzero ones has to be built; wrote
    // carries over between the calls.
    linterms(2, 1, &j, &c[j], &wrote);
  }
  if (numbarvar > 0) {
    int64_t n = 0;
    call(KVR_getnumbarcnz(task, &n));
    std::vector<int64_t> idx(static_cast<size_t>(n));
    if (n > 0) call(KVR_getbarcsparsity(task, n, &n, idx.data()));
    for (int64_t k = 0; k < n; ++k) {
      // This local hides the method num within the loop, so numbers are written there only through
      // matterm.
      int64_t num = 0;
      int32_t j = 0;
      call(KVR_getbarcidxinfo(task, idx[k], &num));
      msub.resize(static_cast<size_t>(num));
      mw.resize(static_cast<size_t>(num));
      call(KVR_getbarcidx(task, idx[k], num, &j, &num, msub.data(), mw.data()));
      sep(8);
      matterm(num, msub.data(), mw.data(), barvars[j], true);
      wrote = true;
    }
  }
  double cfix = 0;
  call(KVR_getcfix(task, &cfix));
  // The constant is written when it is nonzero or when nothing else was, so the objective always
  // has an expression.
  if (cfix != 0.0 || !wrote) {
    // Wraps by hand instead of through sep(), because the sign written below brings its own
    // leading blank.
    if (pos() - mark >= 80) {
      nl();
      mark = pos();
      blanks(8);
    }
    if (cfix >= 0 || std::isnan(cfix)) {
      put(" + ");
      num(cfix);
    } else {
      put(" - ");
      num(-cfix);
    }
  }
  nl();
}

// Writes the linear rows, then the affine conic constraints, then the disjunctive ones. The
// buffers afes and b are shared by the last two and are resized for each item.
void Writer::constraints() {
  put("Constraints\n");
  for (int32_t i = 0; i < numcon; ++i) {
    Bound b{};
    call(KVR_getconbound(task, i, &b.bk, &b.lo, &b.up));
    mark = pos();
    put("    ");
    put(cons[i]);
    put(' ');
    bound(b);
    int level = 2;
    // A long name and bound fill the line by themselves, so the terms start on a new one. Their
    // wrapped lines are then indented one level deeper.
    if (pos() - mark >= 80) {
      nl();
      blanks(8);
      mark = pos();
      level = 3;
    }
    linterms(level, arow[i + 1] - arow[i], asub.data() + arow[i], aval.data() + arow[i], nullptr);
    // Row i owns the places from barrow[i] up to but not including barrow[i + 1]; the two are
    // equal for a row without matrix terms.
    for (int64_t k = barrow[i]; k < barrow[i + 1]; ++k) {
      int64_t num = 0;
      int32_t ii = 0, j = 0;
      call(KVR_getbaraidxinfo(task, baridx[k], &num));
      msub.resize(static_cast<size_t>(num));
      mw.resize(static_cast<size_t>(num));
      call(KVR_getbaraidx(task, baridx[k], num, &ii, &j, &num, msub.data(), mw.data()));
      sep(4 * level);
      matterm(num, msub.data(), mw.data(), barvars[j], true);
    }
    nl();
  }
  // Rows of conic constraints are numbered on from the linear ones and across all conic
  // constraints. With 5 linear rows and a first cone of dimension 3, they are @ac5 to @ac7 and the
  // next cone starts at @ac8. solution() counts the same way, and the two must stay in step.
  int64_t row = numcon;
  std::vector<int64_t> afes;
  std::vector<double> b;
  for (int64_t a = 0; a < numacc; ++a) {
    int64_t dom = 0, n = 0;
    call(KVR_getaccdomain(task, a, &dom));
    call(KVR_getaccn(task, a, &n));
    put("    ");
    put(accs[a]);
    put(' ');
    domain(dom);
    nl();
    afes.resize(static_cast<size_t>(n));
    b.resize(static_cast<size_t>(n));
    if (n > 0) {
      call(KVR_getaccafeidxlist(task, a, afes.data()));
      call(KVR_getaccb(task, a, b.data()));
    }
    for (int64_t k = 0; k < n; ++k, ++row) {
      double g = 0;
      call(KVR_getafeg(task, afes[k], &g));
      mark = pos();
      fmt::format_to(out, "        @ac{}:", row);
      // The offset b is subtracted from the expression, so it is folded into the constant: 3.5 and
      // an offset of 1.25 give 2.25.
      afeexpr(2, afes[k], g - b[k]);
      nl();
    }
  }
  std::vector<int64_t> termsize, doms;
  for (int64_t d = 0; d < numdjc; ++d) {
    int64_t numterm = 0, numdom = 0, nafe = 0;
    call(KVR_getdjcnumterm(task, d, &numterm));
    call(KVR_getdjcnumdomain(task, d, &numdom));
    call(KVR_getdjcnumafe(task, d, &nafe));
    termsize.resize(static_cast<size_t>(numterm));
    doms.resize(static_cast<size_t>(numdom));
    afes.resize(static_cast<size_t>(nafe));
    b.resize(static_cast<size_t>(nafe));
    if (numterm > 0) call(KVR_getdjctermsizelist(task, d, termsize.data()));
    if (numdom > 0) call(KVR_getdjcdomainidxlist(task, d, doms.data()));
    if (nafe > 0) {
      call(KVR_getdjcafeidxlist(task, d, afes.data()));
      call(KVR_getdjcb(task, d, b.data()));
    }
    put("    ");
    put(djcs[d]);
    put(" [OR]\n");
    // Domains and expressions of one disjunctive constraint are flat lists over all its terms, so
    // both counters run on from term to term. With term sizes 1 and 2 and domain dimensions 1, 2
    // and 1, the first term takes domain 0 and expression 0, the second takes domains 1 and 2 and
    // expressions 1 to 3.
    int64_t di = 0, ri = 0;
    for (int64_t t = 0; t < numterm; ++t) {
      // A term with a single domain stands directly below the OR line. Any other size gets an AND
      // line and one more level of indent.
      const bool single = termsize[t] == 1;
      if (!single) put("        [AND]\n");
      const int domlevel = single ? 2 : 3;
      for (int64_t k = 0; k < termsize[t]; ++k, ++di) {
        blanks(4 * domlevel);
        domain(doms[di]);
        nl();
        // The dimension of the domain says how many expressions belong to it.
        int64_t n = 0;
        call(KVR_getdomainn(task, doms[di], &n));
        for (int64_t r = 0; r < n; ++r, ++ri) {
          double g = 0;
          call(KVR_getafeg(task, afes[ri], &g));
          mark = pos();
          blanks(4 * (domlevel + 1));
          afeexpr(domlevel + 1, afes[ri], g - b[ri]);
          nl();
        }
      }
    }
  }
}

// Covers each variable once: plain ones first, cone members below their cone, matrix variables
// last.
void Writer::variables() {
  put("Variables\n");
  for (int32_t j = 0; j < numvar; ++j) {
    if (incone[j]) continue;
    Bound b{};
    call(KVR_getvarbound(task, j, &b.bk, &b.lo, &b.up));
    put("    ");
    put(vars[j]);
    // A plain variable without a bound text is a free one.
    if (b.bk != KVR_BK_FR) bound(b);
    nl();
  }
  for (int32_t k = 0; k < numcone; ++k) {
    int32_t ct = 0, nm = 0;
    double p = 0;
    call(KVR_getconeinfo(task, k, &ct, &p, &nm));
    conemem.resize(static_cast<size_t>(nm));
    call(KVR_getcone(task, k, &ct, &p, &nm, conemem.data()));
    put("    ");
    put(cones[k]);
    put(" [");
    switch (ct) {
      case KVR_CT_QUAD: fmt::format_to(out, "QUAD({})", nm); break;
      case KVR_CT_RQUAD: fmt::format_to(out, "RQUAD({})", nm); break;
      case KVR_CT_PEXP: put("PEXP"); break;
      case KVR_CT_DEXP: put("DEXP"); break;
      case KVR_CT_PPOW: fmt::format_to(out, "PPOW({},{})", nm, p); break;
      case KVR_CT_DPOW: fmt::format_to(out, "DPOW({},{})", nm, p); break;
      case KVR_CT_ZERO: fmt::format_to(out, "ZERO({})", nm); break;
      default: break;
    }
    put("]\n");
    for (int32_t m = 0; m < nm; ++m) {
      Bound b{};
      // Members keep their own bounds next to the cone, so these are fetched here for the
      // variables skipped above.
      call(KVR_getvarbound(task, conemem[m], &b.bk, &b.lo, &b.up));
      put("        ");
      put(vars[conemem[m]]);
      if (b.bk != KVR_BK_FR) {
        put(' ');
        bound(b);
      }
      nl();
    }
  }
  for (int32_t j = 0; j < numbarvar; ++j) {
    int32_t d = 0;
    call(KVR_getdimbarvarj(task, j, &d));
    put("    ");
    put(barvars[j]);
    fmt::format_to(out, " [PSD({})]\n", d);
  }
}

// Each matrix is written once under its number, and the expressions refer to it by that number.
// Entries are triples of row, column and value, with line breaks between triples only.
void Writer::matrices() {
  if (numsymmat < 1) return;
  put("SymmetricMatrixes\n");
  std::vector<int32_t> si, sj;
  std::vector<double> sv;
  for (int64_t m = 0; m < numsymmat; ++m) {
    int32_t dim = 0, type = 0;
    int64_t nz = 0;
    call(KVR_getsymmatinfo(task, m, &dim, &nz, &type));
    si.resize(static_cast<size_t>(nz));
    sj.resize(static_cast<size_t>(nz));
    sv.resize(static_cast<size_t>(nz));
    if (nz > 0) call(KVR_getsparsesymmat(task, m, nz, si.data(), sj.data(), sv.data()));
    mark = pos();
    fmt::format_to(out, "    M{} SYMMAT({})", m, dim);
    for (int64_t k = 0; k < nz; ++k) {
      sep(8);
      fmt::format_to(out, "({},{},{})", si[k], sj[k], sv[k]);
    }
    nl();
  }
}

// Writes the integer variables by name, including those in cones. The first name stands outside
// the loop because sep() would put a separator before it.
void Writer::integers() {
  if (intvars.empty()) return;
  put("Integers\n");
  mark = pos();
  put("    ");
  put(vars[intvars[0]]);
  for (size_t k = 1; k < intvars.size(); ++k) {
    sep(4);
    put(vars[intvars[k]]);
  }
  nl();
}

// Flags 1, 2 and 4 tell which of the three values exist; a missing one becomes a dot, so there are
// three columns on every line. With flags of 1 and key 1 the line reads [basic] 2.5 . . for an
// activity of 2.5.
void Writer::keyline(int32_t sk, int flags, double a, double b, double c) {
  put(" [");
  put(tabletext(kKeys, 7, sk));
  put("] ");
  if (flags & 1) num(a); else put('.');
  put(' ');
  if (flags & 2) num(b); else put('.');
  put(' ');
  if (flags & 4) num(c); else put('.');
}

// Unlike keyline, this drops the middle pair entirely unless both its flags are set, so a line
// holds either two or four values. Flag 8 belongs to the last one.
void Writer::keylineconic(int32_t sk, int flags, double a, double b, double c, double d) {
  put(" [");
  put(tabletext(kKeys, 7, sk));
  put("] ");
  if (flags & 1) num(a); else put('.');
  if ((flags & 6) == 6) {
    put(' ');
    num(b);
    put(' ');
    num(c);
  }
  put(' ');
  if (flags & 8) num(d); else put('.');
}

// Writes one solution; solutions() calls it only for defined ones. primal and dual decide for the
// whole block which side has values, and what is missing is shown as dots and not fetched.
void Writer::solution(int32_t whichsol) {
  int32_t solsta = 0, prosta = 0;
  call(KVR_getsolsta(task, whichsol, &solsta));
  call(KVR_getprosta(task, whichsol, &prosta));
  // A certificate for the primal side says that there is no primal point to show, so the primal
  // values are left out.
  const bool primal = solsta != KVR_SOL_STA_PRIM_INFEAS_CER && solsta != KVR_SOL_STA_PRIM_ILLPOSED_CER;
  // An integer solution has no dual side, whatever its status is.
  const bool dual = whichsol != KVR_SOL_ITG && solsta >= 0 && solsta <= 7 &&
                    solsta != KVR_SOL_STA_DUAL_INFEAS_CER;
  static const char *const kNames[] = {"interior", "basic", "integer"};
  // The solution number is used directly as the position here, so it must lie in 0 to 2 with the
  // interior, basic and integer ones in this order.
  fmt::format_to(out, "    Solution {}\n", kNames[whichsol]);
  fmt::format_to(out, "        SolutionStatus {} {}\n", tabletext(kSolstaPrimal, 10, solsta),
                 tabletext(kSolstaDual, 10, solsta));
  fmt::format_to(out, "        ProblemStatus {} {}\n", tabletext(kProstaPrimal, 9, prosta),
                 tabletext(kProstaDual, 9, prosta));
  put("        Objective ");
  double pobj = 0, dobj = 0;
  if (primal) {
    call(KVR_getprimalobj(task, whichsol, &pobj));
    num(pobj);
  } else {
    put('.');
  }
  put(' ');
  if (dual) {
    call(KVR_getdualobj(task, whichsol, &dobj));
    num(dobj);
  } else {
    put('.');
  }
  nl();
  const size_t nv = static_cast<size_t>(numvar), nc = static_cast<size_t>(numcon);
  std::vector<int32_t> skx(nv), skc(nc);
  // Created filled with zeros, so sides that are not fetched below still hold defined values when
  // they are passed to keyline.
  std::vector<double> xx(nv), slx(nv), sux(nv), snx(nv), xc(nc), slc(nc), suc(nc);
  if (numvar > 0) {
    call(KVR_getskx(task, whichsol, skx.data()));
    if (primal) call(KVR_getxx(task, whichsol, xx.data()));
    if (dual) {
      call(KVR_getslx(task, whichsol, slx.data()));
      call(KVR_getsux(task, whichsol, sux.data()));
      if (numcone > 0) call(KVR_getsnx(task, whichsol, snx.data()));
    }
  }
  if (numcon > 0) {
    call(KVR_getskc(task, whichsol, skc.data()));
    if (primal) call(KVR_getxc(task, whichsol, xc.data()));
    if (dual) {
      call(KVR_getslc(task, whichsol, slc.data()));
      call(KVR_getsuc(task, whichsol, suc.data()));
    }
  }
  // Primal gives flag 1 and dual gives 2 and 4 together, so a full line has flags 7.
  const int flags = (primal ? 1 : 0) | (dual ? 6 : 0);
  put("        Variables\n");
  for (int32_t j = 0; j < numvar; ++j) {
    if (incone[j]) continue;
    blanks(12);
    put(vars[j]);
    keyline(skx[j], flags, xx[j], slx[j], sux[j]);
    nl();
  }
  for (int32_t k = 0; k < numcone; ++k) {
    int32_t ct = 0, nm = 0;
    double p = 0;
    call(KVR_getconeinfo(task, k, &ct, &p, &nm));
    conemem.resize(static_cast<size_t>(nm));
    call(KVR_getcone(task, k, &ct, &p, &nm, conemem.data()));
    blanks(12);
    put(cones[k]);
    nl();
    for (int32_t m = 0; m < nm; ++m) {
      const int32_t j = conemem[m];
      int32_t bk = 0;
      double bl = 0, bu = 0;
      call(KVR_getvarbound(task, j, &bk, &bl, &bu));
      // The bound duals are included only for members that have a bound. Flag 8 is always set, so
      // the conic dual is written on every line, as zero when there is no dual side.
      const int f = (primal ? 1 : 0) | (dual && bk != KVR_BK_FR ? 6 : 0) | 8;
      blanks(16);
      put(vars[j]);
      keylineconic(skx[j], f, xx[j], slx[j], sux[j], dual ? snx[j] : 0.0);
      nl();
    }
  }
  // Matrix variables are written for the interior solution only, one line per stored entry, with
  // the status word fixed to unknown.
  if (whichsol == KVR_SOL_ITR) {
    std::vector<double> barx, bars;
    for (int32_t j = 0; j < numbarvar; ++j) {
      int64_t len = 0;
      call(KVR_getlenbarvarj(task, j, &len));
      barx.assign(static_cast<size_t>(len), 0.0);
      bars.assign(static_cast<size_t>(len), 0.0);
      if (primal) call(KVR_getbarxj(task, whichsol, j, barx.data()));
      if (dual) call(KVR_getbarsj(task, whichsol, j, bars.data()));
      blanks(12);
      put(barvars[j]);
      nl();
      for (int64_t k = 0; k < len; ++k) {
        blanks(16);
        put("[unknown] ");
        if (primal) num(barx[k]); else put('.');
        put(' ');
        if (dual) num(bars[k]); else put('.');
        nl();
      }
    }
  }
  // The first operand is widened so that the sum is not formed in 32 bits.
  if (static_cast<int64_t>(numcon) + numcone + numacc >= 1) {
    put("        Constraints\n");
    for (int32_t i = 0; i < numcon; ++i) {
      blanks(12);
      put(cons[i]);
      keyline(skc[i], flags, xc[i], slc[i], suc[i]);
      nl();
    }
    // The basic solution has no part for affine conic constraints.
    if (whichsol != KVR_SOL_BAS && numacc > 0) {
      int64_t row = numcon;
      std::vector<double> act, doty;
      for (int64_t a = 0; a < numacc; ++a) {
        int64_t n = 0;
        call(KVR_getaccn(task, a, &n));
        act.assign(static_cast<size_t>(n), 0.0);
        doty.assign(static_cast<size_t>(n), 0.0);
        if (primal) call(KVR_evaluateacc(task, whichsol, a, act.data()));
        if (dual) call(KVR_getaccdoty(task, whichsol, a, doty.data()));
        blanks(12);
        put(accs[a]);
        nl();
        for (int64_t k = 0; k < n; ++k, ++row) {
          fmt::format_to(out, "                @ac{} ", row);
          // Flags 2 and 4 are never set here, so the two zeros are placeholders that are not
          // written; a line shows the activity and the conic dual.
          keylineconic(KVR_SK_UNK, (primal ? 1 : 0) | (dual ? 8 : 0), act[k], 0, 0, doty[k]);
          nl();
        }
      }
    }
  }
}

void Writer::solutions() {
  const int32_t order[3] = {KVR_SOL_BAS, KVR_SOL_ITR, KVR_SOL_ITG};
  bool any = false;
  // Looks at all three first, so the heading is written only when at least one solution follows.
  for (int32_t s : order) any = any || kovrasol_isdefined(task, s);
  if (!any) return;
  put("Solutions\n");
  for (int32_t s : order)
    if (kovrasol_isdefined(task, s)) solution(s);
}

void Writer::parameters() {
  // The parameter switches off the whole section, heading included.
  if (kovraparam_getintvalue(task, KVR_IPAR_PTF_WRITE_PARAMETERS) == 0) return;
  put("KOVRA\n    Parameters\n");
  for (int32_t i = 0; i < PARAMTABLE_NUMINT; ++i) {
    int32_t value = 0;
    call(KVR_getintparam(task, i, &value));
    const char *name = nullptr, *prefix = nullptr, *symbol = nullptr;
    constnames_iparamsymbol(i, value, &name, &prefix, &symbol);
    fmt::format_to(out, "        KVR_IPAR_{} = ", paramtable_ints[i].name);
    // A value with a symbolic name is written as the symbol, which stays readable without the
    // number.
    if (symbol)
      fmt::format_to(out, "KVR_{}{}\n", prefix ? prefix : "", symbol);
    else
      fmt::format_to(out, "{}\n", value);
  }
  for (int32_t i = 0; i < PARAMTABLE_NUMDOU; ++i) {
    double value = 0;
    call(KVR_getdouparam(task, i, &value));
    fmt::format_to(out, "        KVR_DPAR_{} = {}\n", paramtable_dous[i].name, value);
  }
}

void Writer::run() {
  // Nothing is written before this has finished, so a failure while reading the basic data leaves
  // no partial text from this class.
  gather();
  tasksection();
  objective();
  constraints();
  variables();
  matrices();
  integers();
  solutions();
  parameters();
}

}  // namespace

// The third argument has no name and plays no part in the output. The lambda holds references to
// the arguments and so must be run before the call returns.
KVRrescode_enum kovrawptf_write(kvrtaskt *task, KVR::IO::AbstractWriter *target, const char *) {
  return kovraio_writebuffered(task, target,
                               [&](KVR::IO::BufferedWriter *bw) { Writer(task, bw).run(); });
}
