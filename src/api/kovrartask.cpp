#include "api/kovrartask.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "api/constnames.h"
#include "api/kovra.h"
#include "api/kovraacc.h"
#include "api/kovradat.h"
#include "api/kovrainfo.h"
#include "api/kovrasol.h"
#include "api/rescode.h"

static const char *const kSrc = "src/api/kovrartask";

namespace {

template <typename T>
using scratch = std::vector<T, KVR::IO::envallocator<T>>;

constexpr int32_t kMagic = 'K' | 'V' << 8 | 'R' << 16 | 'M' << 24;

void check(KVRrescode_enum r) {
  if (r != KVR_RES_OK) throw r;
}

[[noreturn]] void invalid(kvrtaskt *task, int32_t line) {
  throw rescode_report_err_task_invalid(kSrc, line, task);
}

[[noreturn]] void incompatible(kvrtaskt *task, int32_t line) {
  throw rescode_report_err_task_incompatible(kSrc, line, task);
}

template <typename T>
scratch<T> zeros(sysenv *env, int64_t n) {
  return scratch<T>(static_cast<size_t>(std::max<int64_t>(n, 0)), T{},
                    KVR::IO::envallocator<T>(env));
}

void swapbytes(void *data, uint64_t size, uint64_t n) {
  auto *p = static_cast<unsigned char *>(data);
  if (size < 2) return;
  for (uint64_t i = 0; i < n; ++i, p += size) std::reverse(p, p + size);
}

enum class intparse { nodigit, ok, overflow };

// An optional '-' and decimal digits from text[*pos]; *pos moves past them.
// A value out of T's range leaves *value alone.
template <typename T>
intparse parseint(std::string_view text, size_t *pos, T *value) {
  size_t i = *pos;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  const size_t first = i;
  // Magnitudes up to |min| fit an unsigned accumulator; beyond that we only
  // remember the overflow.
  const uint64_t limit = negative ? static_cast<uint64_t>(std::numeric_limits<T>::max()) + 1
                                  : static_cast<uint64_t>(std::numeric_limits<T>::max());
  uint64_t magnitude = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    if (overflow || magnitude > (limit - digit) / 10)
      overflow = true;
    else
      magnitude = magnitude * 10 + digit;
  }
  if (i == first) return intparse::nodigit;
  *pos = i;
  if (overflow) return intparse::overflow;
  // Two's complement wrap-around gives the negative values, the minimum too.
  *value = static_cast<T>(negative ? 0 - magnitude : magnitude);
  return intparse::ok;
}

// A status name of the table (codes 0 .. count - 1) or one of the older names
// that read as unknown; -1 for anything else.
int32_t statuscode(std::string_view name, const char *(*tostr)(int32_t), int32_t count,
                   std::initializer_list<std::string_view> older) {
  for (int32_t k = 0; k < count; ++k) {
    const char *s = tostr(k);
    if (s && name == s) return k;
  }
  for (std::string_view o : older)
    if (name == o) return 0;
  return -1;
}

int32_t charkey(unsigned char c) {
  static const char kChars[] = "?bslux*";
  for (int32_t k = 1; k <= KVR_SK_INF; ++k)
    if (static_cast<unsigned char>(kChars[k]) == c) return k;
  return KVR_SK_UNK;
}

// A name without NUL bytes in a NUL-terminated buffer, looked up.
bool lookupitem(std::string_view name, int32_t (*lookup)(const char *, int32_t *),
                int32_t *index) {
  if (name.find('\0') != std::string_view::npos || name.size() > 255) return false;
  char buffer[256];
  std::memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = '\0';
  return lookup(buffer, index) != 0;
}

}  // namespace

// ---------------------------------------------------------------- shared tools

bool kovrartask_matchpath(std::string_view name, bool exact,
                          std::initializer_list<std::string_view> components) {
  size_t at = 0;
  bool first = true;
  for (std::string_view c : components) {
    if (!first) {
      if (at >= name.size() || name[at] != '/') return false;
      ++at;
    }
    first = false;
    const size_t end = std::min(name.find('/', at), name.size());
    if (name.substr(at, end - at) != c) return false;
    at = end;
  }
  return at == name.size() || (!exact && name[at] == '/');
}

void kovrartask_readmatrixheader(KVR::tarfile::TarReader &tar, kovrartask_header &h,
                                 int32_t kind, int32_t elt, int32_t code, int64_t d0,
                                 int64_t d1) {
  unsigned char block[40];
  tar.readexact(block, sizeof block);
  int32_t magic = 0;
  std::memcpy(&magic, block, 4);
  h.swapped = magic != kMagic;
  if (h.swapped) {
    swapbytes(&magic, 4, 1);
    if (magic != kMagic) throw KVR::task::MatrixHeaderError(kSrc, __LINE__);
  }
  h.kind = block[4];
  h.elt = block[6];
  h.code = block[7];
  std::memcpy(&h.d0, block + 8, 8);
  std::memcpy(&h.d1, block + 16, 8);
  std::memcpy(&h.count, block + 24, 8);
  if (h.swapped) swapbytes(&h.d0, 8, 1), swapbytes(&h.d1, 8, 1), swapbytes(&h.count, 8, 1);
  if (h.code == 11) {
    std::memcpy(&h.extra, block + 32, 8);
    if (h.swapped) swapbytes(&h.extra, 8, 1);
  } else {
    int32_t extra = 0;
    std::memcpy(&extra, block + 32, 4);
    if (h.swapped) swapbytes(&extra, 4, 1);
    h.extra = extra;
  }
  auto byte = [](uint8_t b) { return static_cast<int32_t>(static_cast<int8_t>(b)); };
  if (byte(h.kind) != kind || byte(h.elt) != elt ||
      (code != kovrartask_anycode && byte(h.code) != code) || (d0 >= 0 && h.d0 != d0) ||
      (d1 >= 0 && h.d1 != d1))
    throw KVR::task::MatrixHeaderError(kSrc, __LINE__);
}

void kovrartask_readarray(KVR::tarfile::TarReader &tar, const kovrartask_header &h, void *data,
                          uint64_t size, uint64_t n) {
  if (n == 0) return;
  tar.readexact(data, size * n);
  if (h.swapped) swapbytes(data, size, n);
}

void kovrartask_readmember(KVR::tarfile::TarReader &tar, KVR::IO::envstring &text) {
  const KVR::tarfile::Header *h = tar.currententry();
  if (!h) throw KVR::tarfile::TarStateError(kSrc, __LINE__);
  const uint64_t size = static_cast<uint64_t>(h->size);
  text.clear();
  text.reserve(static_cast<size_t>(std::min<uint64_t>(size, 1 << 16)));
  char chunk[4096];
  while (text.size() < size) {
    const uint64_t want = std::min<uint64_t>(sizeof chunk, size - text.size());
    tar.readexact(chunk, want);
    text.append(chunk, want);
  }
}

void kovrartask_unescapename(std::string_view line, KVR::IO::envstring &name) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  name.clear();
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c != '\\' || i + 1 == line.size()) {
      name.push_back(c);
      continue;
    }
    const char e = line[++i];
    switch (e) {
      case 'n': name.push_back('\n'); break;
      case 'r': name.push_back('\r'); break;
      case 't': name.push_back('\t'); break;
      case 'x':
        if (i + 2 < line.size()) {
          name.push_back(static_cast<char>(hex(line[i + 1]) << 4 | hex(line[i + 2])));
          i += 2;
        } else {
          i = line.size();  // too short: dropped
        }
        break;
      default: name.push_back(e); break;
    }
  }
}

namespace {

template <typename Index>
void putnames(int64_t size, const char *text, Index count, kvrtaskt *task,
              KVRrescode_enum (*put)(kvrtask_t, Index, const char *)) {
  if (size <= 0 || count <= 0) return;
  const std::string_view all(text, static_cast<size_t>(size));
  KVR::IO::envstring name{KVR::IO::envallocator<char>(task->sys)};
  size_t at = 0;
  for (Index i = 0;; ++i) {
    const size_t lf = all.find('\n', at);
    if (lf == std::string_view::npos) return;
    kovrartask_unescapename(all.substr(at, lf - at), name);
    check(put(task, i, name.c_str()));
    if (lf + 1 == all.size() || i + 1 == count) return;
    at = lf + 1;
  }
}

}  // namespace

void kovrartask_putvarnames(int64_t size, const char *text, int32_t count, kvrtaskt *task) {
  putnames<int32_t>(size, text, count, task, KVR_putvarname);
}
void kovrartask_putconnames(int64_t size, const char *text, int32_t count, kvrtaskt *task) {
  putnames<int32_t>(size, text, count, task, KVR_putconname);
}
void kovrartask_putbarvarnames(int64_t size, const char *text, int32_t count, kvrtaskt *task) {
  putnames<int32_t>(size, text, count, task, KVR_putbarvarname);
}
void kovrartask_putconenames(int64_t size, const char *text, int32_t count, kvrtaskt *task) {
  putnames<int32_t>(size, text, count, task, KVR_putconename);
}
void kovrartask_putdomainnames(int64_t size, const char *text, int64_t count, kvrtaskt *task) {
  putnames<int64_t>(size, text, count, task, KVR_putdomainname);
}
void kovrartask_putdjcnames(int64_t size, const char *text, int64_t count, kvrtaskt *task) {
  putnames<int64_t>(size, text, count, task, KVR_putdjcname);
}
void kovrartask_putaccnames(int64_t size, const char *text, int64_t count, kvrtaskt *task) {
  putnames<int64_t>(size, text, count, task, KVR_putaccname);
}

// ---------------------------------------------------------------- Task/INFO

void kovrartask_parsedouble(std::string_view text, double *value) {
  std::string copy(text);
  char *end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  if (end == copy.c_str()) throw KVR::task::NumberConvError();
  *value = v;
}

namespace {

template <typename T>
void infoint(std::string_view value, T *out) {
  size_t pos = 0;
  if (parseint(value, &pos, out) == intparse::nodigit) throw KVR::task::NumberConvError();
}

}  // namespace

void kovrartask_readinfo(kvrtaskt *task, KVR::tarfile::TarReader &tar, bool wholetask,
                         bool resultmode, kovrartask_info &info) {
  info.hastol = false;
  const KVR::tarfile::Header *h = tar.currententry();
  if (!h) incompatible(task, __LINE__);
  if (h->name != "Task/INFO") invalid(task, __LINE__);
  KVR::IO::envstring text{KVR::IO::envallocator<char>(task->sys)};
  kovrartask_readmember(tar, text);

  // Every line is split and checked before the first is used.
  struct pair {
    std::string_view key, value;
  };
  scratch<pair> pairs{KVR::IO::envallocator<pair>(task->sys)};
  const std::string_view all(text);
  for (size_t at = 0; at < all.size();) {
    const size_t lf = all.find('\n', at);
    if (lf == std::string_view::npos) invalid(task, __LINE__);
    const std::string_view line = all.substr(at, lf - at);
    const size_t eq = line.find('=');
    if (line.empty() || eq == std::string_view::npos) invalid(task, __LINE__);
    pairs.push_back({line.substr(0, eq), line.substr(eq + 1)});
    at = lf + 1;
  }

  bool hasvar = false, hascon = false, hasanz = false, hassense = false, unused = false;
  const struct {
    std::string_view key;
    int32_t *i32;
    int64_t *i64;
    bool *met;
  } counts[] = {
      {"numvar", &info.numvar, nullptr, &hasvar},
      {"numcon", &info.numcon, nullptr, &hascon},
      {"numcone", &info.numcone, nullptr, &unused},
      {"numbarvar", &info.numbarvar, nullptr, &unused},
      {"numanz", nullptr, &info.numanz, &hasanz},
      {"numqnz", nullptr, &info.numqnz, &unused},
      {"numafe", nullptr, &info.numafe, &unused},
      {"numfnz", nullptr, &info.numfnz, &unused},
      {"numdomain", nullptr, &info.numdomain, &unused},
      {"numdjc", nullptr, &info.numdjc, &unused},
      {"numacc", nullptr, &info.numacc, &unused},
      {"numsymmat", nullptr, &info.numsymmat, &unused},
  };
  KVR::IO::envstring name{KVR::IO::envallocator<char>(task->sys)};
  try {
    for (const pair &p : pairs) {
      const std::string_view k = p.key, v = p.value;
      const auto count = std::find_if(std::begin(counts), std::end(counts),
                                      [&](const auto &c) { return c.key == k; });
      if (count != std::end(counts)) {
        *count->met = true;  // met before its value converts
        if (count->i32)
          infoint(v, count->i32);
        else
          infoint(v, count->i64);
      } else if (k == "atruncatetol") {
        kovrartask_parsedouble(v, &info.atruncatetol);
        info.hastol = true;
      } else if (k == "version") {
        // Checked for form only: no version is refused.
        size_t pos = 0;
        for (int n = 0; n < 4; ++n) {
          int32_t part = 0;
          if (parseint(v, &pos, &part) == intparse::nodigit) invalid(task, __LINE__);
          if (pos < v.size() && v[pos] == '.') ++pos;
        }
      } else if (k == "objsense") {
        hassense = true;
        if (v == "MIN")
          info.objsense = KVR_OBJECTIVE_SENSE_MINIMIZE;
        else if (v == "MAX")
          info.objsense = KVR_OBJECTIVE_SENSE_MAXIMIZE;
        else
          invalid(task, __LINE__);
      } else if (k == "taskname" && wholetask) {
        kovrartask_unescapename(v, name);
        check(KVR_puttaskname(task, name.c_str()));
      } else if (k == "objname" && wholetask) {
        kovrartask_unescapename(v, name);
        check(KVR_putobjname(task, name.c_str()));
      }
    }
  } catch (const KVR::task::NumberConvError &) {
    invalid(task, __LINE__);
  }
  if (!hasvar || !hascon) invalid(task, __LINE__);
  if (!resultmode && (!hasanz || !hassense)) invalid(task, __LINE__);
}

// ---------------------------------------------------------------- solutions

namespace {

// The two lines of a "status" member; false when it is malformed.
bool parsestatus(std::string_view text, int32_t *prosta, int32_t *solsta) {
  for (int n = 0; n < 2; ++n) {
    const size_t lf = text.find('\n');
    if (lf == std::string_view::npos) return false;
    const std::string_view line = text.substr(0, lf);
    const size_t eq = line.find('=');
    if (line.empty() || eq == std::string_view::npos) return false;
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    if (n == 0) {
      if (key != "prosta") return false;
      *prosta = statuscode(value, constnames_prostatostr, 9,
                           {"NEAR_PRIM_AND_DUAL_FEAS", "NEAR_PRIM_FEAS", "NEAR_DUAL_FEAS"});
      if (*prosta < 0) return false;
    } else {
      if (key != "solsta") return false;
      *solsta = statuscode(value, constnames_solstatostr, 10,
                           {"NEAR_INTEGER_OPTIMAL", "NEAR_OPTIMAL", "NEAR_PRIM_FEAS",
                            "NEAR_DUAL_FEAS", "NEAR_PRIM_AND_DUAL_FEAS", "NEAR_PRIM_INFEAS_CER",
                            "NEAR_DUAL_INFEAS_CER"});
      if (*solsta < 0) return false;
    }
    text.remove_prefix(lf + 1);
  }
  return true;
}

enum member { mskx, mskc, mskn, mxx, mxc, my, mslc, msuc, mslx, msux, msnx, mdoty, mbarx,
              mnummembers };

// One solution as read, kept until the whole archive has been read.
struct stagedsolution {
  explicit stagedsolution(kvrtaskt *task)
      : skc(zeros<int32_t>(task->sys, kovradat_getnumcon(task))),
        skx(zeros<int32_t>(task->sys, kovradat_getnumvar(task))),
        skn(zeros<int32_t>(task->sys, kovradat_getnumcone(task))),
        xc(zeros<double>(task->sys, kovradat_getnumcon(task))),
        y(zeros<double>(task->sys, kovradat_getnumcon(task))),
        slc(zeros<double>(task->sys, kovradat_getnumcon(task))),
        suc(zeros<double>(task->sys, kovradat_getnumcon(task))),
        xx(zeros<double>(task->sys, kovradat_getnumvar(task))),
        slx(zeros<double>(task->sys, kovradat_getnumvar(task))),
        sux(zeros<double>(task->sys, kovradat_getnumvar(task))),
        snx(zeros<double>(task->sys, kovradat_getnumvar(task))) {}
  bool present = false, havestatus = false;
  bool read[mnummembers] = {};
  int32_t prosta = 0, solsta = 0;
  scratch<int32_t> skc, skx, skn;
  scratch<double> xc, y, slc, suc, xx, slx, sux, snx;
};

// The three solutions (interior, basic, integer by their codes) and the
// semidefinite and ACC values of the interior one.
struct stagedsolutions {
  explicit stagedsolutions(kvrtaskt *task)
      : sol{stagedsolution(task), stagedsolution(task), stagedsolution(task)},
        doty(zeros<double>(task->sys, kovraacc_getntot(task))),
        barx(zeros<double>(task->sys, kovradat_getbarvarlentot(task))),
        bars(zeros<double>(task->sys, kovradat_getbarvarlentot(task))) {}
  stagedsolution sol[3];
  scratch<double> doty, barx, bars;
};

// Reads the solution members from the current member on into staged.
void collectsolutions(kvrtaskt *task, KVR::tarfile::TarReader &tar, stagedsolutions &staged) {
  const int32_t numvar = kovradat_getnumvar(task), numcon = kovradat_getnumcon(task);
  const int32_t numcone = kovradat_getnumcone(task);
  const int64_t numacc = kovraacc_getnumacc(task);
  const int64_t bartotal = kovradat_getbarvarlentot(task);
  auto bytes = zeros<unsigned char>(task->sys, std::max({numvar, numcon, numcone}));
  KVR::IO::envstring text{KVR::IO::envallocator<char>(task->sys)};

  static const struct {
    const char *name;
    int32_t which;
  } kSolutions[] = {{"basic", KVR_SOL_BAS}, {"interior", KVR_SOL_ITR}, {"integer", KVR_SOL_ITG}};

  const KVR::tarfile::Header *h = tar.currententry();
  while (h && kovrartask_matchpath(h->name, false, {"Task", "solution"})) {
    int s = 0;
    while (s < 3 && !kovrartask_matchpath(h->name, false, {"Task", "solution", kSolutions[s].name}))
      ++s;
    if (s == 3 || staged.sol[kSolutions[s].which].present) invalid(task, __LINE__);
    const char *solname = kSolutions[s].name;
    const int32_t which = kSolutions[s].which;
    const bool interior = which == KVR_SOL_ITR, integer = which == KVR_SOL_ITG;
    stagedsolution &sol = staged.sol[which];
    sol.present = true;
    const size_t prefixlen = std::strlen("Task/solution/") + std::strlen(solname);

    while (h && kovrartask_matchpath(h->name, false, {"Task", "solution", solname})) {
      if (h->name.size() <= prefixlen) invalid(task, __LINE__);  // no member name
      const std::string_view rest = h->name.substr(prefixlen + 1);
      const size_t slash = rest.find('/');
      const std::string_view part = rest.substr(0, slash);
      kovrartask_header hdr;
      if (slash != std::string_view::npos) {
        // The older form of the semidefinite values, one member per matrix
        // variable: checked for order, then skipped.
        if (!interior || (part != "barx" && part != "bars")) invalid(task, __LINE__);
        const std::string kind(part);
        const size_t indexat = prefixlen + 1 + kind.size() + 1;
        for (int32_t k = 0;; ++k) {
          size_t pos = 0;
          int32_t j = -1;
          const intparse r = parseint(h->name.substr(indexat), &pos, &j);
          if (r == intparse::nodigit) throw KVR::task::NumberConvError();
          if (r == intparse::overflow || j != k) invalid(task, __LINE__);
          h = tar.nextentry(true);
          if (!h || !kovrartask_matchpath(h->name, false, {"Task", "solution", solname, kind}) ||
              h->name.size() < indexat)
            break;
        }
        continue;
      }
      auto keys = [&](member m, scratch<int32_t> &v) {
        const int64_t n = static_cast<int64_t>(v.size());
        kovrartask_readmatrixheader(tar, hdr, 8, 1, 3, 1, n);
        kovrartask_readarray(tar, hdr, bytes.data(), 1, static_cast<uint64_t>(n));
        for (size_t k = 0; k < v.size(); ++k) v[k] = charkey(bytes[k]);
        sol.read[m] = true;
      };
      auto values = [&](member m, scratch<double> &v, int32_t code) {
        const int64_t n = static_cast<int64_t>(v.size());
        kovrartask_readmatrixheader(tar, hdr, 8, 9, code, 1, n);
        kovrartask_readarray(tar, hdr, v.data(), 8, static_cast<uint64_t>(n));
        sol.read[m] = true;
      };
      if (part == "status") {
        kovrartask_readmember(tar, text);
        if (!parsestatus(text, &sol.prosta, &sol.solsta)) invalid(task, __LINE__);
        sol.havestatus = true;
      } else if (part == "skx") {
        keys(mskx, sol.skx);
      } else if (part == "skc") {
        keys(mskc, sol.skc);
      } else if (part == "skn") {
        keys(mskn, sol.skn);
      } else if (interior && (part == "barx" || part == "bars")) {
        kovrartask_readmatrixheader(tar, hdr, 0, 9, 3, -1, -1);
        if (hdr.count != bartotal) invalid(task, __LINE__);
        scratch<double> &v = part == "barx" ? staged.barx : staged.bars;
        kovrartask_readarray(tar, hdr, v.data(), 8, static_cast<uint64_t>(bartotal));
        if (part == "barx") sol.read[mbarx] = true;
      } else if (part == "doty") {
        // Read under any solution, used by the interior one only.
        scratch<double> unused{KVR::IO::envallocator<double>(task->sys)};
        if (!interior) unused.resize(staged.doty.size());
        values(mdoty, interior ? staged.doty : unused, 4);
      } else {
        static const struct {
          std::string_view name;
          member m;
          scratch<double> stagedsolution::*v;
        } kValues[] = {{"xx", mxx, &stagedsolution::xx},    {"xc", mxc, &stagedsolution::xc},
                       {"y", my, &stagedsolution::y},       {"slc", mslc, &stagedsolution::slc},
                       {"suc", msuc, &stagedsolution::suc}, {"slx", mslx, &stagedsolution::slx},
                       {"sux", msux, &stagedsolution::sux}, {"snx", msnx, &stagedsolution::snx}};
        const auto *v = std::find_if(std::begin(kValues), std::end(kValues),
                                     [&](const auto &e) { return e.name == part; });
        if (v == std::end(kValues)) invalid(task, __LINE__);
        values(v->m, sol.*(v->v), 3);
      }
      h = tar.nextentry();
    }

    // Every array the solution type uses must have been read.
    const bool *read = sol.read;
    bool complete = (numvar <= 0 || (read[mskx] && read[mxx])) &&
                    (numcon <= 0 || (read[mskc] && read[mxc]));
    if (integer) {
      complete = complete && (numcone <= 0 || read[mskn]);
    } else {
      complete = complete && (numcon <= 0 || (read[my] && read[mslc] && read[msuc])) &&
                 (numvar <= 0 || (read[mslx] && read[msux])) &&
                 (!interior || numcone <= 0 || read[mskn]) &&
                 (!interior || numvar <= 0 || numcone <= 0 || read[msnx]) &&
                 (!interior || numacc <= 0 || read[mdoty]);
    }
    if (!complete) invalid(task, __LINE__);
  }
}

// Puts the solutions read into the task.
void installsolutions(kvrtaskt *task, stagedsolutions &staged, bool storestatus) {
  for (int32_t which : {KVR_SOL_BAS, KVR_SOL_ITR, KVR_SOL_ITG}) {
    stagedsolution &s = staged.sol[which];
    if (!s.present) continue;
    const bool interior = which == KVR_SOL_ITR;
    if (which == KVR_SOL_ITG)
      check(KVR_putsolution(task, KVR_SOL_ITG, s.skc.data(), s.skx.data(), s.skn.data(),
                            s.xc.data(), s.xx.data(), s.y.data(), s.slc.data(), s.suc.data(),
                            s.slx.data(), s.sux.data(), s.snx.data()));
    else
      check(KVR_putsolutionnew(task, which, s.skc.data(), s.skx.data(), s.skn.data(),
                               s.xc.data(), s.xx.data(), s.y.data(), s.slc.data(), s.suc.data(),
                               s.slx.data(), s.sux.data(), s.snx.data(),
                               interior && s.read[mdoty] ? staged.doty.data() : nullptr));
    if (interior && s.read[mbarx]) {
      uint64_t at = 0;
      for (int32_t j = 0, n = kovradat_getnumbarvar(task); j < n; ++j) {
        check(KVR_putbarxj(task, KVR_SOL_ITR, j, staged.barx.data() + at));
        check(KVR_putbarsj(task, KVR_SOL_ITR, j, staged.bars.data() + at));
        at += kovradat_getbarvarlen(task, j);
      }
    }
    if (s.havestatus && storestatus) {
      kovrasol_putprosta(task, which, s.prosta);
      kovrasol_putsolsta(task, which, s.solsta);
    }
  }
}

}  // namespace

void kovrartask_readsolutions(kvrtaskt *task, KVR::tarfile::TarReader &tar, bool storestatus) {
  stagedsolutions staged(task);
  collectsolutions(task, tar, staged);
  installsolutions(task, staged, storestatus);
}

// ---------------------------------------------------------------- information

bool kovrartask_douinfindex(std::string_view name, int32_t *index) {
  return lookupitem(name, constnames_strtodinfitembare, index);
}
bool kovrartask_intinfindex(std::string_view name, int32_t *index) {
  return lookupitem(name, constnames_strtoiinfitembare, index);
}
bool kovrartask_lintinfindex(std::string_view name, int32_t *index) {
  return lookupitem(name, constnames_strtoliinfitembare, index);
}

namespace {

template <typename T>
struct stageditem {
  int32_t index;
  T value;
};

template <typename T>
using stageditems = scratch<stageditem<T>>;

// One items member and its values member, the first at the member after the
// current one; the named items are collected in line order.
template <typename T>
void collectitems(kvrtaskt *task, KVR::tarfile::TarReader &tar, const char *itemsname,
                  const char *valuesname, int32_t elt,
                  bool (*lookup)(std::string_view, int32_t *), stageditems<T> &out) {
  const KVR::tarfile::Header *h = tar.nextentry();
  if (!h || h->name != itemsname) invalid(task, __LINE__);
  KVR::IO::envstring text{KVR::IO::envallocator<char>(task->sys)};
  if (h->size > 0) kovrartask_readmember(tar, text);
  scratch<int32_t> index{KVR::IO::envallocator<int32_t>(task->sys)};
  const std::string_view all(text);
  for (size_t at = 0; at < all.size();) {
    const size_t lf = all.find('\n', at);
    if (lf == std::string_view::npos) invalid(task, __LINE__);
    int32_t item = -1;
    if (!lookup(all.substr(at, lf - at), &item)) item = -1;
    index.push_back(item);
    at = lf + 1;
  }
  h = tar.nextentry();
  if (!h || h->name != valuesname) invalid(task, __LINE__);
  kovrartask_header hdr;
  kovrartask_readmatrixheader(tar, hdr, 8, elt, 3, 1, static_cast<int64_t>(index.size()));
  scratch<T> values = zeros<T>(task->sys, static_cast<int64_t>(index.size()));
  kovrartask_readarray(tar, hdr, values.data(), sizeof(T), values.size());
  for (size_t k = 0; k < index.size(); ++k)
    if (index[k] >= 0) out.push_back({index[k], values[k]});
}

struct stagedinformation {
  explicit stagedinformation(sysenv *env)
      : dinf(KVR::IO::envallocator<stageditem<double>>(env)),
        iinf(KVR::IO::envallocator<stageditem<int32_t>>(env)),
        liinf(KVR::IO::envallocator<stageditem<int64_t>>(env)) {}
  stageditems<double> dinf;
  stageditems<int32_t> iinf;
  stageditems<int64_t> liinf;
};

void collectinformation(kvrtaskt *task, KVR::tarfile::TarReader &tar, stagedinformation &out) {
  collectitems<double>(task, tar, "Task/information/doubleitems", "Task/information/double", 9,
                       kovrartask_douinfindex, out.dinf);
  collectitems<int32_t>(task, tar, "Task/information/intitems", "Task/information/int", 3,
                        kovrartask_intinfindex, out.iinf);
  collectitems<int64_t>(task, tar, "Task/information/longitems", "Task/information/long", 4,
                        kovrartask_lintinfindex, out.liinf);
}

void installinformation(kvrtaskt *task, const stagedinformation &info) {
  for (const auto &e : info.dinf) kovrainfo_putdinf(task, e.index, e.value);
  for (const auto &e : info.iinf) kovrainfo_putiinf(task, e.index, e.value);
  for (const auto &e : info.liinf) kovrainfo_putliinf(task, e.index, e.value);
}

}  // namespace

void kovrartask_readinformation(kvrtaskt *task, KVR::tarfile::TarReader &tar) {
  stagedinformation info(task->sys);
  collectinformation(task, tar, info);
  installinformation(task, info);
}

// ---------------------------------------------------------------- the archive

void kovrartask_readresultmembers(kvrtaskt *task, int32_t flags, KVR::tarfile::TarReader &tar) {
  tar.nextentry();
  kovrartask_info info;
  kovrartask_readinfo(task, tar, false, true, info);
  if (info.numvar != kovradat_getnumvar(task) || info.numcon != kovradat_getnumcon(task) ||
      info.numcone != kovradat_getnumcone(task) || info.numbarvar != kovradat_getnumbarvar(task))
    incompatible(task, __LINE__);
  // Everything is read and checked before the task changes: a refused
  // archive leaves the task as it was.
  stagedinformation items(task->sys);
  collectinformation(task, tar, items);
  tar.nextentry();
  stagedsolutions solutions(task);
  collectsolutions(task, tar, solutions);
  if (info.hastol) check(KVR_putatruncatetol(task, info.atruncatetol));
  installinformation(task, items);
  installsolutions(task, solutions, (flags & kovrartask_nostatus) == 0);
}

void kovrartask_readsolverresult(kvrtaskt *task, int32_t flags, KVR::IO::AbstractReader &reader) {
  KVR::tarfile::TarReader tar(&reader);
  kovrartask_readresultmembers(task, flags, tar);
}
