/*
 * Reads a tar archive of text and binary members into a task, either as a whole optimization task
 * or as a solver result laid over a task that exists already. The tar reader's current member is
 * the cursor the functions share: a reader takes the member it stands on, and either it or its
 * caller must then move on. INFO comes first, because its sizes are what later headers are checked
 * against. Values are staged or held in scratch vectors until the items they refer to exist and
 * their checks have passed. Failures travel as exceptions, and readfailure turns them into a
 * response code at the outer entry points.
 */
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
#include "api/kovraparam.h"
#include "api/kovrasol.h"
#include "api/kovrasys.h"
#include "api/kovrawtask.h"
#include "api/rescode.h"
#include "cpub/dtoaenv.h"
#include "cpub/fdio.h"
#include "cpub/zio.h"

// Passed together with __LINE__ to the report functions and the header errors, so that a report
// names the check that failed.
static const char *const kSrc = "src/api/kovrartask";

namespace {

// The memory comes from the task's environment, so a vector has to be constructed with an
// allocator bound to it. That is why a second vector often borrows get_allocator() from a first
// one.
template <typename T>
using scratch = std::vector<T, KVR::IO::envallocator<T>>;

// The shifts bind tighter than the bitwise or, which gives 0x4D52564B. On a little-endian machine
// the file bytes K, V, R, M load as exactly this value, while the bytes M, R, V, K load as
// 0x4B56524D and match after a swap.
constexpr int32_t kMagic = 'K' | 'V' << 8 | 'R' << 16 | 'M' << 24;

// Throws the code itself rather than an exception class. readfailure catches that type first and
// returns the code without another report, since the operation that gave it has already made one.
void check(KVRrescode_enum r) {
  if (r != KVR_RES_OK) throw r;
}

// The problem is reported before the throw, and the line comes from the caller so that the report
// points at the check and not at this helper. Being noreturn, it can end a branch or a non-void
// lambda without a dummy return value.
[[noreturn]] void invalid(kvrtaskt *task, int32_t line) {
  throw rescode_report_err_task_invalid(kSrc, line, task);
}

// Same path as invalid, with the other code: it serves for sizes that differ from the task's and
// for counts that do not fit a 32-bit argument, among others.
[[noreturn]] void incompatible(kvrtaskt *task, int32_t line) {
  throw rescode_report_err_task_incompatible(kSrc, line, task);
}

// A negative n gives an empty vector. Without the clamp, -1 would turn into the largest size_t and
// the vector constructor would throw.
template <typename T>
scratch<T> zeros(sysenv *env, int64_t n) {
  return scratch<T>(static_cast<size_t>(std::max<int64_t>(n, 0)), T{},
                    KVR::IO::envallocator<T>(env));
}

// Reverses the bytes inside each element and keeps the order of the elements: with size 4, the
// bytes 01 00 00 00 become 00 00 00 01. Elements of one byte have nothing to reverse.
void swapbytes(void *data, uint64_t size, uint64_t n) {
  auto *p = static_cast<unsigned char *>(data);
  if (size < 2) return;
  for (uint64_t i = 0; i < n; ++i, p += size) std::reverse(p, p + size);
}

// Reads n elements of the current member into v, which grows with the bytes
// that arrive: a count that the member does not back costs no more than what
// came. The elements are swapped into native order when the header says so.
template <typename T>
void readgrowing(KVR::tarfile::TarReader &tar, bool swapped, uint64_t n, scratch<T> &v) {
  // The first piece is 64 KiB whatever the type: 8192 doubles or 65536 chars.
  constexpr uint64_t kFirst = (uint64_t{1} << 16) / sizeof(T);
  v.clear();
  // From the second piece on, a piece is at most as long as what has arrived, so the vector at
  // most doubles per step. For 20000 doubles the pieces are 8192, 8192 and 3616. A member that
  // breaks off fails in readexact before room for the rest is requested.
  for (uint64_t done = 0; done < n;) {
    const uint64_t piece = std::min(n - done, std::max(done, kFirst));
    v.resize(done + piece);
    tar.readexact(v.data() + done, piece * sizeof(T));
    done += piece;
  }
  // Swapping waits until the last piece is in, so one pass over the whole vector is enough.
  if (swapped) swapbytes(v.data(), sizeof(T), n);
}

// Three outcomes, because callers answer them differently: no digit is a conversion error, while
// an overflow is up to the caller to refuse.
enum class intparse { nodigit, ok, overflow };

// An optional '-' and decimal digits from text[*pos]; *pos moves past them.
// A value out of T's range leaves *value alone.
template <typename T>
intparse parseint(std::string_view text, size_t *pos, T *value) {
  // Works on a copy of the position, so a text without digits, a lone '-' included, leaves *pos
  // where it was.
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
    // Tests before multiplying, so the accumulator cannot wrap. For int32_t the limit is
    // 2147483647: after 214748364 the digit 7 gives (limit - 7) / 10 = 214748364 and passes, while
    // 8 gives 214748363 and overflows. With a '-' the limit is one higher, and 8 passes too. After
    // an overflow the loop goes on, so that *pos ends behind the last digit.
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
  // A code for which tostr gives no string is passed over, so gaps in the table are allowed. The
  // table is searched before the older names and wins if a name stands in both.
  for (int32_t k = 0; k < count; ++k) {
    const char *s = tostr(k);
    if (s && name == s) return k;
  }
  for (std::string_view o : older)
    if (name == o) return 0;
  return -1;
}

// The position of a letter in kChars is its status key, so the order of that string must follow
// the key codes: 'b' stands at 1 and gives key 1. The search starts at 1, which sends '?' and
// unlisted bytes to KVR_SK_UNK alike.
int32_t charkey(unsigned char c) {
  static const char kChars[] = "?bslux*";
  for (int32_t k = 1; k <= KVR_SK_INF; ++k)
    if (static_cast<unsigned char>(kChars[k]) == c) return k;
  return KVR_SK_UNK;
}

// A name without NUL bytes in a NUL-terminated buffer, looked up.
bool lookupitem(std::string_view name, int32_t (*lookup)(const char *, int32_t *),
                int32_t *index) {
  // The lookup takes a C string and would stop at an embedded NUL, so "abc\0x" could match "abc";
  // such a name is refused first. The limit of 255 leaves the last byte of the buffer for the
  // terminator.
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
  // Walks the name one component at a time and compares whole components, which is what keeps
  // "Task/data/Qobj" from matching {"Task", "data", "Q"} while "Task/data/Q/nnz" matches when
  // exact is false.
  size_t at = 0;
  bool first = true;
  for (std::string_view c : components) {
    if (!first) {
      if (at >= name.size() || name[at] != '/') return false;
      ++at;
    }
    first = false;
    // At the last component find gives npos, and the minimum turns that into the end of the name.
    const size_t end = std::min(name.find('/', at), name.size());
    if (name.substr(at, end - at) != c) return false;
    at = end;
  }
  // After the loop, at stands either at the end of the name or on a slash. Deeper components are
  // accepted just when exact is false.
  return at == name.size() || (!exact && name[at] == '/');
}

void kovrartask_readheaderfields(KVR::tarfile::TarReader &tar, kovrartask_header &h) {
  // Layout of the 40 bytes: magic at 0, kind at 4, element type at 6, code at 7, then 8-byte
  // integers at 8, 16 and 24, and extra at 32. The fields go through memcpy because a byte buffer
  // carries no alignment for wider types.
  unsigned char block[40];
  tar.readexact(block, sizeof block);
  int32_t magic = 0;
  std::memcpy(&magic, block, 4);
  // The magic decides the byte order of the whole member: the header fields below and the arrays
  // read later follow h.swapped. If the swapped value does not match either, this is no matrix
  // header.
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
  // Code 11 stores extra in 8 bytes, the other codes in 4. The width must be known before the
  // swap, since reversing 8 bytes would move a 4-byte value into the wrong half. The narrow form
  // is sign-extended, so a negative value stays negative for sizeagrees to refuse.
  if (h.code == 11) {
    std::memcpy(&h.extra, block + 32, 8);
    if (h.swapped) swapbytes(&h.extra, 8, 1);
  } else {
    int32_t extra = 0;
    std::memcpy(&extra, block + 32, 4);
    if (h.swapped) swapbytes(&extra, 4, 1);
    h.extra = extra;
  }
}

void kovrartask_readmatrixheader(KVR::tarfile::TarReader &tar, kovrartask_header &h,
                                 int32_t kind, int32_t elt, int32_t code, int64_t d0,
                                 int64_t d1) {
  // A negative d0 or d1 leaves that dimension unchecked, so that a caller can learn it from the
  // header: readintvars passes -1 and then takes h.d1. The three type bytes are compared as signed
  // values, so 0xFF counts as -1. A mismatch throws without a report, which readfailure adds.
  kovrartask_readheaderfields(tar, h);
  auto byte = [](uint8_t b) { return static_cast<int32_t>(static_cast<int8_t>(b)); };
  if (byte(h.kind) != kind || byte(h.elt) != elt ||
      (code != kovrartask_anycode && byte(h.code) != code) || (d0 >= 0 && h.d0 != d0) ||
      (d1 >= 0 && h.d1 != d1))
    throw KVR::task::MatrixHeaderError(kSrc, __LINE__);
}

void kovrartask_readarray(KVR::tarfile::TarReader &tar, const kovrartask_header &h, void *data,
                          uint64_t size, uint64_t n) {
  // An empty vector may give a null data pointer, so nothing is touched for n of 0. Otherwise the
  // buffer must already hold size * n bytes; where the count is not backed by memory yet,
  // readgrowing is the one to use.
  if (n == 0) return;
  tar.readexact(data, size * n);
  if (h.swapped) swapbytes(data, size, n);
}

void kovrartask_readmember(KVR::tarfile::TarReader &tar, KVR::IO::envstring &text) {
  const KVR::tarfile::Header *h = tar.currententry();
  if (!h) throw KVR::tarfile::TarStateError(kSrc, __LINE__);
  const uint64_t size = static_cast<uint64_t>(h->size);
  text.clear();
  // Reserves at most 64 KiB whatever size the entry states; beyond that the text grows with the
  // chunks that arrive.
  text.reserve(static_cast<size_t>(std::min<uint64_t>(size, 1 << 16)));
  char chunk[4096];
  // Reads exactly the stated size and leaves the cursor on this member, so the caller has to move
  // on. For a size of 10000 the chunks are 4096, 4096 and 1808 bytes.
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
    // A backslash that ends the line has nothing to escape and is kept as it is.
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
        // i stands on the 'x', so both digits exist just when i + 2 is inside the line. \x41 gives
        // 4 << 4 | 1 = 0x41, an 'A'. A character that is no hex digit counts as 0, so \x4g gives
        // 0x40.
        if (i + 2 < line.size()) {
          name.push_back(static_cast<char>(hex(line[i + 1]) << 4 | hex(line[i + 2])));
          i += 2;
        } else {
          i = line.size();  // too short: dropped
        }
        break;
      // An unlisted escape stands for the character itself, which covers the doubled backslash
      // too.
      default: name.push_back(e); break;
    }
  }
}

namespace {

template <typename Index>
void putnames(int64_t size, const char *text, Index count, kvrtaskt *task,
              KVRrescode_enum (*put)(kvrtask_t, Index, const char *)) {
  // Line i names item i. A last line without a line feed is ignored, and so are lines beyond
  // count; items beyond the last line are not touched. With count 3 and the text "a\nb\n", items 0
  // and 1 get names and item 2 does not.
  if (size <= 0 || count <= 0) return;
  const std::string_view all(text, static_cast<size_t>(size));
  KVR::IO::envstring name{KVR::IO::envallocator<char>(task->sys)};
  size_t at = 0;
  for (Index i = 0;; ++i) {
    const size_t lf = all.find('\n', at);
    if (lf == std::string_view::npos) return;
    kovrartask_unescapename(all.substr(at, lf - at), name);
    check(put(task, i, name.c_str()));
    // Both ends are tested here, before at and i move on, so that i cannot run past count and an
    // exhausted text does not yield one more empty name.
    if (lf + 1 == all.size() || i + 1 == count) return;
    at = lf + 1;
  }
}

}  // namespace

// This wrapper and the ones after it just fix the index type and the setter for putnames. An item
// has to exist before it gets a name, so readbounds, for example, appends the variables first.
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

void kovrartask_parsedouble(kvrtaskt *task, std::string_view text, double *value) {
  // The library's own conversion: the C library's would follow the process
  // locale and read "1.000000e-12" as 1 under a decimal comma.
  KVR::IO::envstring copy(text, KVR::IO::envallocator<char>(task->sys));
  // The copy supplies the terminating NUL that a string_view lacks. Leading white space is skipped
  // by hand, so end == start below means that no number was found. Text after the number is not
  // looked at.
  const char *start = copy.c_str();
  while (*start == ' ' || (*start >= '\t' && *start <= '\r')) ++start;
  char *end = nullptr;
  const double v = dtoaenv_strtod(kovrasys_taskdtoaenv(task), start, &end);
  if (end == start) throw KVR::task::NumberConvError();
  *value = v;
}

namespace {

template <typename T>
void infoint(std::string_view value, T *out) {
  size_t pos = 0;
  if (parseint(value, &pos, out) == intparse::nodigit) throw KVR::task::NumberConvError();
}

}  // namespace

// Expects the cursor on the first member. wholetask lets the task and objective names of the file
// into the task, and resultmode drops the demand for numanz and objsense. What else is learned
// goes to info, so that the caller decides when the task changes.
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
  // The pairs are views into text, which therefore must stay unchanged until the loop over them is
  // done.
  scratch<pair> pairs{KVR::IO::envallocator<pair>(task->sys)};
  const std::string_view all(text);
  for (size_t at = 0; at < all.size();) {
    const size_t lf = all.find('\n', at);
    // The last line needs its line feed as well; a text that ends without one is refused.
    if (lf == std::string_view::npos) invalid(task, __LINE__);
    const std::string_view line = all.substr(at, lf - at);
    // Splits at the first '=', so a value may contain further ones: "taskname=a=b" gives the value
    // "a=b".
    const size_t eq = line.find('=');
    if (line.empty() || eq == std::string_view::npos) invalid(task, __LINE__);
    pairs.push_back({line.substr(0, eq), line.substr(eq + 1)});
    at = lf + 1;
  }

  bool hasvar = false, hascon = false, hasanz = false, hassense = false, unused = false;
  // A row fills either a 32-bit or a 64-bit field, and the null pointer tells which. The flags of
  // numvar, numcon and numanz are tested at the end; the other rows share one flag that nobody
  // reads. If a key is repeated, the later line overwrites the earlier.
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
        kovrartask_parsedouble(task, v, &info.atruncatetol);
        // The tolerance is noted, not applied: for a result archive the task must stay as it is
        // until everything has been read.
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
        // Undoes the escapes, as a name in INFO is written on one line. A key that no branch
        // accepts is passed over, so unknown lines do no harm.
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
  // Response codes thrown by check pass the handler above untouched; conversion errors alone
  // become an invalid task there.
  if (!hasvar || !hascon) invalid(task, __LINE__);
  if (!resultmode && (!hasanz || !hassense)) invalid(task, __LINE__);
}

// ---------------------------------------------------------------- solutions

namespace {

// The two lines of a "status" member; false when it is malformed.
bool parsestatus(std::string_view text, int32_t *prosta, int32_t *solsta) {
  // The order is fixed, prosta first and solsta second, and text after the second line is not
  // looked at. Older names read as code 0: "prosta=NEAR_PRIM_FEAS" sets prosta to 0.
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
    // Drops the line and its line feed, so the next round starts at the following key.
    text.remove_prefix(lf + 1);
  }
  return true;
}

// Indexes the read flags of a staged solution. The dual semidefinite values have no entry, since
// installsolutions puts zeros for them when they are absent.
enum member { mskx, mskc, mskn, mxx, mxc, my, mslc, msuc, mslx, msux, msnx, mdoty, mbarx,
              mnummembers };

// One solution as read, kept until the whole archive has been read.
struct stagedsolution {
  // The lengths are taken from the task as it stands, so its variables, constraints and cones must
  // be in place first. Everything starts at zero, and an array whose member is absent but not
  // required is installed that way.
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
  // One flag per member, set once its array is in. collectsolutions tests them for completeness,
  // and installsolutions looks at two of them to decide on the ACC and semidefinite values.
  bool read[mnummembers] = {};
  int32_t prosta = 0, solsta = 0;
  scratch<int32_t> skc, skx, skn;
  scratch<double> xc, y, slc, suc, xx, slx, sux, snx;
};

// The three solutions (interior, basic, integer by their codes) and the
// semidefinite and ACC values of the interior one. The semidefinite values
// take room only when their members come: the dimensions of a task read from
// a file are not backed by any bytes of it.
struct stagedsolutions {
  explicit stagedsolutions(kvrtaskt *task)
      : sol{stagedsolution(task), stagedsolution(task), stagedsolution(task)},
        doty(zeros<double>(task->sys, kovraacc_getntot(task))),
        barx(KVR::IO::envallocator<double>(task->sys)),
        bars(KVR::IO::envallocator<double>(task->sys)) {}
  // Indexed by the KVR_SOL_ codes, not by the order of the names in the archive.
  stagedsolution sol[3];
  scratch<double> doty, barx, bars;
};

// Reads the solution members from the current member on into staged.
void collectsolutions(kvrtaskt *task, KVR::tarfile::TarReader &tar, stagedsolutions &staged) {
  // The outer loop takes one solution per round and the inner loop its members, starting at the
  // current entry. Nothing reaches the task here, so a refusal leaves it as it was.
  const int32_t numvar = kovradat_getnumvar(task), numcon = kovradat_getnumcon(task);
  const int32_t numcone = kovradat_getnumcone(task);
  const int64_t numacc = kovraacc_getnumacc(task);
  const int64_t bartotal = kovradat_getbarvarlentot(task);
  // One byte buffer serves the three kinds of status keys, so it has the length of the longest: 5
  // variables, 8 constraints and no cones give 8 bytes.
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
    // s == 3 means an unknown solution name, and it must be tested first because kSolutions has no
    // row 3. A solution whose members are split by those of another would come up a second time
    // and is refused here.
    if (s == 3 || staged.sol[kSolutions[s].which].present) invalid(task, __LINE__);
    const char *solname = kSolutions[s].name;
    const int32_t which = kSolutions[s].which;
    const bool interior = which == KVR_SOL_ITR, integer = which == KVR_SOL_ITG;
    stagedsolution &sol = staged.sol[which];
    sol.present = true;
    // For "basic" this is 14 + 5 = 19, the position of the slash, so in "Task/solution/basic/xx"
    // the member name starts at 20. An entry that is just the directory has 19 characters and is
    // refused below.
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
        // Copied because part is a view into the current entry's name, which is gone once the
        // cursor moves.
        const std::string kind(part);
        const size_t indexat = prefixlen + 1 + kind.size() + 1;
        // The numbers must run 0, 1, 2 and so on. For "Task/solution/interior/barx/0" the digits
        // start at 22 + 1 + 4 + 1 = 28, and the length test below keeps substr from starting
        // behind the end of a shorter name.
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
        // The cursor already stands on the first entry that is not part of the run, so the step at
        // the end of the loop must not be taken.
        continue;
      }
      // Status keys are stored one byte each and widened to codes by charkey. The header must
      // state exactly the length of the vector, which the constructor took from the task.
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
        // The values of the matrix variables lie end to end in one member, so the count must equal
        // the sum of their lengths in the task. The vector grows while reading, unlike the arrays
        // above, which have their full size from the start.
        if (hdr.count != bartotal) invalid(task, __LINE__);
        readgrowing(tar, hdr.swapped, static_cast<uint64_t>(bartotal),
                    part == "barx" ? staged.barx : staged.bars);
        if (part == "barx") sol.read[mbarx] = true;
      } else if (part == "doty") {
        // Read under any solution, used by the interior one only.
        scratch<double> unused{KVR::IO::envallocator<double>(task->sys)};
        // Under another solution the values are still checked and read to the end of the member,
        // into a vector of the same length that is then dropped.
        if (!interior) unused.resize(staged.doty.size());
        values(mdoty, interior ? staged.doty : unused, 4);
      } else {
        // Maps a member name to its flag and to the vector it fills. The pointers to members let
        // one table serve whichever solution is being read.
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
    // An array of length zero may be missing. Beyond keys and primal values, the integer solution
    // needs the cone keys, while the other two need their dual values. The interior one also needs
    // cone keys and snx when there are cones, and doty when there are ACCs. A missing status is no
    // reason to refuse.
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
  // The ACC values are handed over for the interior solution alone, and as a null pointer when
  // none came.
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
      // Without a bars member the dual values are zeros.
      if (staged.bars.size() != staged.barx.size()) staged.bars.assign(staged.barx.size(), 0.0);
      // at is the start of matrix variable j in the packed vectors: lengths of 3 and 6 give
      // offsets 0 and 3. The sum of the lengths was compared with the member's count, so the walk
      // ends inside the vectors.
      uint64_t at = 0;
      for (int32_t j = 0, n = kovradat_getnumbarvar(task); j < n; ++j) {
        check(KVR_putbarxj(task, KVR_SOL_ITR, j, staged.barx.data() + at));
        check(KVR_putbarsj(task, KVR_SOL_ITR, j, staged.bars.data() + at));
        at += kovradat_getbarvarlen(task, j);
      }
    }
    // The statuses are stored after the values, and just when a status member came and the caller
    // wants them.
    if (s.havestatus && storestatus) {
      kovrasol_putprosta(task, which, s.prosta);
      kovrasol_putsolsta(task, which, s.solsta);
    }
  }
}

}  // namespace

// The cursor must stand on the first solution member. Collecting ends before installing starts, so
// a malformed member is found while the task is unchanged.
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

// A value that waits for its place in the task; the index comes from one of the three name lookups
// above.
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
  // Steps forward before reading, so on entry the cursor stands on the member before the list, and
  // on return it stands on the values member.
  const KVR::tarfile::Header *h = tar.nextentry();
  if (!h || h->name != itemsname) invalid(task, __LINE__);
  KVR::IO::envstring text{KVR::IO::envallocator<char>(task->sys)};
  // An empty list is allowed, but its values member must still follow, with a length of 0.
  if (h->size > 0) kovrartask_readmember(tar, text);
  scratch<int32_t> index{KVR::IO::envallocator<int32_t>(task->sys)};
  const std::string_view all(text);
  for (size_t at = 0; at < all.size();) {
    const size_t lf = all.find('\n', at);
    if (lf == std::string_view::npos) invalid(task, __LINE__);
    // An unknown name keeps its place as -1, so that names and values stay aligned: of three lines
    // with the middle one unknown, the first and third values are kept. The index is reset after a
    // failed lookup because the call was given its address.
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
  // The three pairs have a fixed order, and the cursor is left on the last values member. A caller
  // that goes on to the solutions has to move on once more.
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
  // The cursor must stand on the member before the first list of items. Reading comes to an end
  // before the first value is put.
  stagedinformation info(task->sys);
  collectinformation(task, tar, info);
  installinformation(task, info);
}

// ---------------------------------------------------------------- the archive

void kovrartask_readresultmembers(kvrtaskt *task, int32_t flags, KVR::tarfile::TarReader &tar) {
  tar.nextentry();
  kovrartask_info info;
  kovrartask_readinfo(task, tar, false, true, info);
  // A result fits just a task of the same size, since the arrays carry no indices but follow the
  // order of the task's own items. The sizes of the nonzeros, AFEs and the like are not compared.
  if (info.numvar != kovradat_getnumvar(task) || info.numcon != kovradat_getnumcon(task) ||
      info.numcone != kovradat_getnumcone(task) || info.numbarvar != kovradat_getnumbarvar(task))
    incompatible(task, __LINE__);
  // Everything is read and checked before the task changes: a refused
  // archive leaves the task as it was.
  stagedinformation items(task->sys);
  collectinformation(task, tar, items);
  // Moves from the last information values to the first solution member, where collectsolutions
  // expects to start. With no entry left the solutions simply stay empty.
  tar.nextentry();
  stagedsolutions solutions(task);
  collectsolutions(task, tar, solutions);
  if (info.hastol) check(KVR_putatruncatetol(task, info.atruncatetol));
  installinformation(task, items);
  installsolutions(task, solutions, (flags & kovrartask_nostatus) == 0);
}

// Lets the exceptions of the read pass through, so the caller has to catch them;
// kovrartask_readtaskstream, by contrast, returns a code.
void kovrartask_readsolverresult(kvrtaskt *task, int32_t flags, KVR::IO::AbstractReader &reader) {
  KVR::tarfile::TarReader tar(&reader);
  kovrartask_readresultmembers(task, flags, tar);
}

// ---------------------------------------------------------------- the whole task

namespace {

// Bytes per element of an element type; 0 for the element type none, -1 for
// a code that is none of the five.
int64_t eltbytes(uint8_t elt) {
  // The widths match the types the readers use: 3 goes with int32_t, 4 with int64_t and 9 with
  // double. None and unknown must stay distinct, as a member that holds just a pattern has
  // elements of 0 bytes.
  switch (elt) {
    case 0: return 0;
    case 1: return 1;
    case 3: return 4;
    case 4:
    case 9: return 8;
    default: return -1;
  }
}

// Whether the arrays that a header announces fill its member exactly: 40 bytes
// of header, then the arrays of its storage kind, every count non-negative and
// no sum overflowing.
bool sizeagrees(const kovrartask_header &h, int64_t membersize) {
  // Negative counts are refused first, so that the casts to unsigned below keep their values. The
  // products and sums use checked arithmetic, because a wrapped total could agree with the member
  // by chance.
  const int64_t elt = eltbytes(h.elt);
  if (elt < 0 || h.d0 < 0 || h.d1 < 0 || h.count < 0 || h.extra < 0) return false;
  const uint64_t count = static_cast<uint64_t>(h.count), extra = static_cast<uint64_t>(h.extra),
                 e = static_cast<uint64_t>(elt);
  uint64_t bytes = 0, part = 0, cells = 0;
  bool ok = true;
  switch (h.kind) {
    case kovrawtask_kinddense:
      // The stated count must equal d0 * d1: a 1 by 3 array of doubles has count 3 and a member of
      // 40 + 24 = 64 bytes.
      ok = !__builtin_mul_overflow(static_cast<uint64_t>(h.d0), static_cast<uint64_t>(h.d1),
                                   &cells) &&
           cells == count && !__builtin_mul_overflow(count, e, &bytes);
      break;
    case kovrawtask_kindflat: ok = !__builtin_mul_overflow(count, e, &bytes); break;
    // Two 4-byte subscripts and the element, which makes 16 bytes per entry for doubles.
    case kovrawtask_kindtriplets: ok = !__builtin_mul_overflow(count, 8 + e, &bytes); break;
    case kovrawtask_kindpairs: ok = !__builtin_mul_overflow(count, 8, &bytes); break;
    case kovrawtask_kindcolumns:
    case kovrawtask_kindrows: {
      // Widths of the list, the entry counts and the minor indices.
      const uint64_t list = h.code == 3 ? 4 : 8, counts = h.code == 4 ? 8 : 4,
                     minor = h.code == 4 ? 8 : 4;
      if (h.code != 3 && h.code != 4 && h.code != 11) return false;
      // extra is the number of listed rows or columns, count the number of entries. With code 3,
      // two columns and five doubles the sum is 2 * (4 + 4) + 5 * (4 + 8) = 76, and the header
      // makes it 116.
      ok = !__builtin_mul_overflow(extra, list + counts, &bytes) &&
           !__builtin_mul_overflow(count, minor + e, &part) &&
           !__builtin_add_overflow(bytes, part, &bytes);
      break;
    }
    default: return false;
  }
  return ok && !__builtin_add_overflow(bytes, kovrawtask_headersize, &bytes) &&
         bytes == static_cast<uint64_t>(membersize);
}

// The sum of counts, each non-negative, or -1 when one is negative or the sum
// overflows.
template <typename T>
int64_t sumcounts(const scratch<T> &v) {
  // -1 cannot be mistaken for a sum, as a valid sum is never negative. A caller that compares with
  // h.count needs no extra test, because header has made sure that the count is not negative.
  int64_t sum = 0;
  for (T x : v)
    if (x < 0 || __builtin_add_overflow(sum, static_cast<int64_t>(x), &sum)) return -1;
  return sum;
}

// Reads a whole task archive into a task. INFO's sizes only reach the task
// once members have backed them with their bytes: variables and constraints
// are appended with their bounds, the AFEs with g, the DJCs with their term
// counts. The members that come before (A, c, Qobj, Q, F) are held until
// then; memory thus grows with the bytes read, never with a count alone.
class taskreader {
 public:
  taskreader(kvrtaskt *task, int32_t flags, KVR::tarfile::TarReader &tar)
      : task(task), env(task->sys), flags(flags), tar(tar) {}

  void run() {
    // Clears before the archive is looked at, so with this flag the old data is gone even if the
    // read then fails.
    if (flags & kovrartask_cleardata) kovradat_cleardata(task);
    // Read once, ahead of the archive's own parameters: it decides whether doubtful parameter
    // lines are warned about.
    loglocal = kovraparam_getintvalue(task, KVR_IPAR_LOG_LOCAL_INFO);
    tar.nextentry();
    kovrartask_readinfo(task, tar, true, false, info);
    // With negative sizes out of the way, later code may test for 0 alone and cast to unsigned.
    for (int64_t size : {int64_t{info.numvar}, int64_t{info.numcon}, int64_t{info.numcone},
                         int64_t{info.numbarvar}, info.numanz, info.numqnz, info.numafe,
                         info.numfnz, info.numdomain, info.numdjc, info.numacc, info.numsymmat})
      if (size < 0) invalid(task, __LINE__);
    if (info.hastol) check(KVR_putatruncatetol(task, info.atruncatetol));
    check(KVR_putobjsense(task, info.objsense));

    const KVR::tarfile::Header *h = tar.nextentry();
    if (h && h->name == "Task/META") h = tar.nextentry(true);
    // The reader chosen by readgroup has to move the cursor, or this loop would not end.
    while ((h = tar.currententry()) && kovrartask_matchpath(h->name, false, {"Task", "data"}))
      readgroup(h->name);
    // Must come before the solutions, since their staging vectors take their lengths from the
    // task.
    finishdata();
    h = tar.currententry();
    if (h && kovrartask_matchpath(h->name, false, {"Task", "solution"})) readsolutions();
    while ((h = tar.currententry()) && kovrartask_matchpath(h->name, false, {"Task", "parameter"}))
      readparameters(h->name);
  }

 private:
  // Indexes done, which serves two ends: once refuses a second copy of a group, and finishdata or
  // a dependent group asks whether it has been read.
  enum group {
    gstore, ga, gqobj, gcfix, gc, gq, gvar, gcon, gintvar, gbarvar, gcone, gbara, gbarc, gf, gg,
    gbarf, gdomain, gdjc, gacc, gnumgroups
  };

  // ---- tools

  bool at(std::string_view name) const {
    const KVR::tarfile::Header *h = tar.currententry();
    return h && h->name == name;
  }
  void require(std::string_view name) {
    if (!at(name)) invalid(task, __LINE__);
  }
  void next() { tar.nextentry(); }

  // The current member's header, checked as kovrartask_readmatrixheader does
  // and against the member's size.
  kovrartask_header header(int32_t kind, int32_t elt, int32_t code, int64_t d0, int64_t d1) {
    kovrartask_header h;
    kovrartask_readmatrixheader(tar, h, kind, elt, code, d0, d1);
    // From here on the arrays implied by the header are known to fill the member exactly, so the
    // array calls that follow stay inside it.
    if (!sizeagrees(h, tar.currententry()->size)) invalid(task, __LINE__);
    return h;
  }

  // n elements of the current member (readgrowing).
  template <typename T>
  scratch<T> array(const kovrartask_header &h, int64_t n) {
    // Takes the next n elements from the cursor, so the order of calls on one member is the layout
    // of the file. A call whose result is dropped passes over an array that is not needed.
    scratch<T> v{KVR::IO::envallocator<T>(env)};
    if (n < 0) invalid(task, __LINE__);
    readgrowing(tar, h.swapped, static_cast<uint64_t>(n), v);
    return v;
  }

  // The current member as text, then the next member.
  void text(KVR::IO::envstring &out) {
    kovrartask_readmember(tar, out);
    next();
  }

  void once(group g) {
    // The flag is set at the end of a reader, after its checks have passed.
    if (done[g]) invalid(task, __LINE__);
  }

  // ---- the data phase

  void readgroup(std::string_view name) {
    // Groups that consist of several members are matched by prefix, single members by their full
    // name. The name is a view into the current entry, so it must not be used after a reader has
    // moved on.
    auto under = [&](std::string_view g) {
      return kovrartask_matchpath(name, false, {"Task", "data", g});
    };
    if (under("MatrixStore")) return readstore();
    if (name == "Task/data/A") return reada();
    if (name == "Task/data/Qobj") return readqobj();
    if (name == "Task/data/cfix") return readcfix();
    if (name == "Task/data/c") return readc();
    if (under("Q")) return readq();
    if (under("var")) return readbounds(true);
    if (under("con")) return readbounds(false);
    if (name == "Task/data/intvar") return readintvars();
    if (under("barvar")) return readbarvars();
    if (under("qcone")) return readcones();
    if (under("bara")) return readbarcoef(false);
    if (under("barc")) return readbarcoef(true);
    if (name == "Task/data/F") return readf();
    if (name == "Task/data/g") return readg();
    if (under("barf")) return readbarf();
    if (under("domain")) return readdomains();
    if (under("djc")) return readdjcs();
    if (under("acc")) return readaccs();
    invalid(task, __LINE__);
  }

  void readstore() {
    once(gstore);
    // The list form puts all matrices into five members in a fixed order: nnz, type, dim, sub and
    // val. The number of matrices comes from nnz and must agree with INFO.
    if (at("Task/data/MatrixStore/nnz")) {
      kovrartask_header h = header(8, 4, kovrartask_anycode, 1, -1);
      const int64_t n = h.d1;
      if (n != info.numsymmat) invalid(task, __LINE__);
      auto nnz = array<int64_t>(h, n);
      next();
      require("Task/data/MatrixStore/type");
      h = header(8, 3, kovrartask_anycode, 1, n);
      // The types are not used, but the array is read so that the member is at its end before the
      // next one.
      array<int32_t>(h, n);
      next();
      require("Task/data/MatrixStore/dim");
      h = header(8, 3, kovrartask_anycode, 1, n);
      auto dim = array<int32_t>(h, n);
      next();
      const int64_t total = sumcounts(nnz);
      if (total < 0) invalid(task, __LINE__);
      require("Task/data/MatrixStore/sub");
      h = header(8, 3, kovrartask_anycode, 2, total);
      // One member holds the row subscripts of all matrices, then their column subscripts. The
      // declarators are evaluated left to right, which matches that order.
      auto subi = array<int32_t>(h, total), subj = array<int32_t>(h, total);
      next();
      require("Task/data/MatrixStore/val");
      h = header(8, 9, kovrartask_anycode, 1, total);
      auto val = array<double>(h, total);
      int64_t off = 0;
      // off is the start of matrix k in the joined lists: nnz of {2, 3} gives offsets 0 and 2.
      // Their sum is the length of the lists, so the last matrix ends at their end.
      for (size_t k = 0; k < nnz.size(); ++k) {
        int64_t index = 0;
        check(KVR_appendsparsesymmat(task, dim[k], nnz[k], subi.data() + off, subj.data() + off,
                                     val.data() + off, &index));
        off += nnz[k];
      }
      next();
      // Something must follow the store: at least the variables.
      if (!tar.currententry()) invalid(task, __LINE__);
    } else {
      // One member per matrix, numbered from 0: an older form.
      int64_t k = 0;
      for (const KVR::tarfile::Header *h = tar.currententry();
           h && kovrartask_matchpath(h->name, false, {"Task", "data", "MatrixStore"});
           h = tar.currententry(), ++k) {
        // "Task/data/MatrixStore/" has 22 characters. The minimum keeps substr inside a name that
        // ends before the slash; no digits are then left and the parse fails.
        const std::string_view digits = h->name.substr(std::min<size_t>(22, h->name.size()));
        size_t pos = 0;
        int64_t number = -1;
        const intparse r = parseint(digits, &pos, &number);
        if (r == intparse::nodigit) throw KVR::task::NumberConvError();
        if (r == intparse::overflow) number = -1;
        if (number != k) invalid(task, __LINE__);
        kovrartask_header m;
        kovrartask_readheaderfields(tar, m);
        readstoremember(m);
        next();
      }
      // Here the members themselves are counted, and INFO's number gives way to the result.
      // readbarcoef checks its width against it later.
      info.numsymmat = k;
    }
    done[gstore] = true;
  }

  // A member of the older store form, whose header was read without checks
  // of kind and element type: kind 3 holds one matrix as triplets.
  void readstoremember(const kovrartask_header &m) {
    if (m.kind == kovrawtask_kindrows) invalid(task, __LINE__);
    if (m.kind != kovrawtask_kindtriplets) incompatible(task, __LINE__);
    // The dimension is handed on as a 32-bit value, hence the range test. The size test after it
    // is needed because this path reads the header fields directly and not through header.
    if (m.code != 3 || m.elt != kovrawtask_eltdouble || m.d0 > INT32_MAX || m.d0 < INT32_MIN)
      incompatible(task, __LINE__);
    if (!sizeagrees(m, tar.currententry()->size)) invalid(task, __LINE__);
    auto subi = array<int32_t>(m, m.count), subj = array<int32_t>(m, m.count);
    auto val = array<double>(m, m.count);
    int64_t index = 0;
    check(KVR_appendsparsesymmat(task, static_cast<int32_t>(m.d0), m.count, subi.data(),
                                 subj.data(), val.data(), &index));
  }

  void reada() {
    once(ga);
    const kovrartask_header h = header(4, 9, 3, info.numcon, info.numvar);
    if (h.count != info.numanz) invalid(task, __LINE__);
    a.cols = array<int32_t>(h, h.extra);
    a.counts = array<int32_t>(h, h.extra);
    // The counts must add up to the entries read, since applya walks the rows and values by these
    // counts.
    if (sumcounts(a.counts) != h.count) invalid(task, __LINE__);
    a.rows = array<int32_t>(h, h.count);
    a.values = array<double>(h, h.count);
    a.held = true;
    next();
    done[ga] = true;
    // Columns may arrive before the bounds that create variables and constraints. This call puts
    // them at once if those exist, and otherwise leaves them held.
    applyheld();
  }

  void readqobj() {
    once(gqobj);
    const kovrartask_header h = header(3, 9, 3, info.numvar, info.numvar);
    // The number of terms goes to KVR_putqobj as a 32-bit value.
    if (h.count > INT32_MAX) incompatible(task, __LINE__);
    qobj.subi = array<int32_t>(h, h.count);
    qobj.subj = array<int32_t>(h, h.count);
    qobj.values = array<double>(h, h.count);
    qobj.held = true;
    next();
    done[gqobj] = true;
    applyheld();
  }

  void readcfix() {
    // The constant refers to no variable, so it goes into the task directly and is not held.
    const kovrartask_header h = header(8, 9, 3, 1, 1);
    const auto v = array<double>(h, 1);
    check(KVR_putcfix(task, v[0]));
    next();
  }

  void readc() {
    once(gc);
    const kovrartask_header h = header(8, 9, 3, 1, info.numvar);
    c = array<double>(h, info.numvar);
    heldc = true;
    next();
    done[gc] = true;
    applyheld();
  }

  void readq() {
    once(gq);
    if (at("Task/data/Q/nnz")) {
      kovrartask_header h = header(8, 4, 3, 1, -1);
      if (h.d1 > INT32_MAX) incompatible(task, __LINE__);
      const int64_t n = h.d1;
      q.counts = array<int64_t>(h, n);
      next();
      require("Task/data/Q/subk");
      h = header(8, 3, 3, 1, n);
      q.cons = array<int32_t>(h, n);
      next();
      // The count of a constraint is cast to 32 bits in applyheld, so 2^31 and more is refused
      // here. Negative counts are caught by the sum below.
      for (int64_t m : q.counts)
        if (m >= int64_t{1} << 31) invalid(task, __LINE__);
      const int64_t total = sumcounts(q.counts);
      if (total < 0) invalid(task, __LINE__);
      require("Task/data/Q/sub");
      h = header(8, 3, 4, 2, total);
      q.subi = array<int32_t>(h, total);
      q.subj = array<int32_t>(h, total);
      next();
      require("Task/data/Q/val");
      h = header(8, 9, 4, 1, total);
      q.values = array<double>(h, total);
      next();
    } else {
      // One member per constraint, named by its index: an older form.
      for (const KVR::tarfile::Header *h = tar.currententry();
           h && kovrartask_matchpath(h->name, false, {"Task", "data", "Q"});
           h = tar.currententry()) {
        // "Task/data/Q/" has 12 characters; a shorter name leaves no digits and counts as a
        // conversion error.
        const std::string_view digits = h->name.substr(std::min<size_t>(12, h->name.size()));
        size_t pos = 0;
        uint64_t k = 0;
        const intparse r = parseint(digits, &pos, &k);
        // The sign has to be tested by hand because k is unsigned: "-0" would otherwise parse as
        // constraint 0. front is reached just when a digit was found, so the view is not empty.
        if (r == intparse::nodigit || digits.front() == '-') throw KVR::task::NumberConvError();
        if (r == intparse::overflow || k >= static_cast<uint64_t>(info.numcon))
          invalid(task, __LINE__);
        const kovrartask_header m = header(3, 9, 3, info.numvar, info.numvar);
        if (m.count > INT32_MAX) incompatible(task, __LINE__);
        // The members are joined end to end, with one entry in cons and counts each. That is the
        // shape the list form gives too, so applyheld needs no distinction.
        append(q.subi, array<int32_t>(m, m.count));
        append(q.subj, array<int32_t>(m, m.count));
        append(q.values, array<double>(m, m.count));
        q.cons.push_back(static_cast<int32_t>(k));
        q.counts.push_back(m.count);
        next();
      }
    }
    q.held = true;
    done[gq] = true;
    applyheld();
  }

  template <typename T>
  static void append(scratch<T> &to, const scratch<T> &from) {
    to.insert(to.end(), from.begin(), from.end());
  }

  // The variables or the constraints: optional names, the bound keys and the
  // bounds. The bounds back the count of INFO, which is appended here.
  void readbounds(bool vars) {
    const int32_t n = vars ? info.numvar : info.numcon;
    // A group for a size that INFO states as 0 contradicts it and is refused.
    if (n == 0) invalid(task, __LINE__);
    const std::string prefix = vars ? "Task/data/var/" : "Task/data/con/";
    KVR::IO::envstring names{KVR::IO::envallocator<char>(env)};
    if (at(prefix + "name")) {
      if (vars && tar.currententry()->size == 0) invalid(task, __LINE__);
      text(names);
    }
    require(prefix + "boundkey");
    kovrartask_header h = header(8, 1, 3, 1, n);
    auto letters = array<char>(h, n);
    next();
    require(prefix + "bound");
    h = header(8, 9, 3, 2, n);
    // The lower bounds come first and the upper bounds after them: with n = 3, elements 0 to 2 are
    // lower and 3 to 5 upper, hence bounds.data() + n below.
    auto bounds = array<double>(h, 2 * static_cast<int64_t>(n));
    auto keys = zeros<int32_t>(env, n);
    for (size_t k = 0; k < letters.size(); ++k) {
      // A letter other than the four listed makes the item free.
      switch (letters[k]) {
        case 'l': keys[k] = KVR_BK_LO; break;
        case 'u': keys[k] = KVR_BK_UP; break;
        case 'x': keys[k] = KVR_BK_FX; break;
        case 'r': keys[k] = KVR_BK_RA; break;
        default: keys[k] = KVR_BK_FR; break;
      }
    }
    bool &appended = vars ? varsappended : consappended;
    // The items are appended here, not when INFO is read, because keys and bounds for n items have
    // now arrived. The flag keeps a second group from appending them again; its bounds and names
    // are still put.
    if (!appended) check(vars ? KVR_appendvars(task, n) : KVR_appendcons(task, n));
    appended = true;
    check((vars ? KVR_putvarboundslice : KVR_putconboundslice)(
        task, 0, n, keys.data(), bounds.data(), bounds.data() + n));
    if (vars)
      kovrartask_putvarnames(static_cast<int64_t>(names.size()), names.data(), n, task);
    else
      kovrartask_putconnames(static_cast<int64_t>(names.size()), names.data(), n, task);
    next();
    // The new variables or constraints may be what held members were waiting for.
    applyheld();
  }

  void readintvars() {
    const kovrartask_header h = header(8, 3, 3, 1, -1);
    if (h.d1 > info.numvar) invalid(task, __LINE__);
    // The temporary vector lives until the loop ends. The indices are put directly and not held,
    // so the variables have to be in the task by this point.
    for (int32_t j : array<int32_t>(h, h.d1)) check(KVR_putvartype(task, j, KVR_VAR_TYPE_INT));
    next();
  }

  void readbarvars() {
    once(gbarvar);
    if (info.numbarvar == 0) invalid(task, __LINE__);
    require("Task/data/barvar/dim");
    const kovrartask_header h = header(8, 3, 3, 1, info.numbarvar);
    // The dimensions are read before room is made, so the number of matrix variables is backed by
    // bytes of the file.
    auto dim = array<int32_t>(h, info.numbarvar);
    check(KVR_putmaxnumbarvar(task, info.numbarvar));
    check(KVR_appendbarvars(task, info.numbarvar, dim.data()));
    next();
    if (at("Task/data/barvar/name")) {
      KVR::IO::envstring names{KVR::IO::envallocator<char>(env)};
      kovrartask_readmember(tar, names);
      kovrartask_putbarvarnames(static_cast<int64_t>(names.size()), names.data(), info.numbarvar,
                                task);
      next();
    }
    done[gbarvar] = true;
  }

  void readcones() {
    once(gcone);
    const int32_t n = info.numcone;
    if (n == 0) invalid(task, __LINE__);
    KVR::IO::envstring names{KVR::IO::envallocator<char>(env)};
    if (at("Task/data/qcone/name")) text(names);
    require("Task/data/qcone/conetype");
    kovrartask_header h = header(8, 1, 3, 1, n);
    auto letters = array<char>(h, n);
    next();
    // Stays empty without a conepar member, in which case each cone gets the parameter 0.0.
    auto par = zeros<double>(env, 0);
    if (at("Task/data/qcone/conepar")) {
      h = header(8, 9, 3, 1, n);
      par = array<double>(h, n);
      next();
    }
    require("Task/data/qcone/sub");
    h = header(12, 0, 3, n, info.numvar);
    if (h.extra != n) invalid(task, __LINE__);
    // The list of cone numbers is passed over, and the cones are taken in the order of their
    // counts. The test of extra above makes sure that there is one count per cone.
    array<int32_t>(h, n);
    auto nummem = array<int32_t>(h, n);
    if (sumcounts(nummem) != h.count) invalid(task, __LINE__);
    auto members = array<int32_t>(h, h.count);
    check(KVR_putmaxnumcone(task, n));
    static const char kLetters[] = "qrexpoz";
    int64_t off = 0;
    for (int32_t k = 0; k < n; ++k) {
      const size_t at = static_cast<size_t>(k);
      // strchr also finds the terminator, so a zero letter is tested first. The position in
      // kLetters is the cone type handed on, 'q' giving 0 and 'e' giving 2, so the order of the
      // letters matters.
      const char *type = letters[at] ? std::strchr(kLetters, letters[at]) : nullptr;
      if (!type) invalid(task, __LINE__);
      check(KVR_appendcone(task, static_cast<int32_t>(type - kLetters), par.empty() ? 0.0 : par[at],
                           nummem[at], members.data() + off));
      off += nummem[at];
    }
    kovrartask_putconenames(static_cast<int64_t>(names.size()), names.data(), n, task);
    next();
    done[gcone] = true;
  }

  // barA (constraint entries) or barC (objective entries): the pattern, then
  // the terms of each entry.
  void readbarcoef(bool obj) {
    const group g = obj ? gbarc : gbara;
    once(g);
    if (info.numbarvar == 0) invalid(task, __LINE__);
    const std::string prefix = obj ? "Task/data/barc/" : "Task/data/bara/";
    require(prefix + "sparsity");
    // The objective counts as a single row, hence the 1. The elements are of type none: the member
    // is just the pattern of row and column pairs.
    kovrartask_header h = header(2, 0, 3, obj ? 1 : info.numcon, info.numbarvar);
    const int64_t num = h.count;
    auto rows = array<int32_t>(h, num), cols = array<int32_t>(h, num);
    next();
    require(prefix + "alpha");
    h = header(12, 9, 4, num, info.numsymmat);
    if (h.extra != num) invalid(task, __LINE__);
    // The entry numbers are passed over, as the entries follow the order of the sparsity member.
    array<int64_t>(h, num);
    auto terms = array<int64_t>(h, num);
    auto matidx = array<int64_t>(h, h.count);
    auto weight = array<double>(h, h.count);
    int64_t off = 0;
    for (size_t p = 0; p < terms.size(); ++p) {
      // Compares with what is left instead of adding, so a huge count cannot overflow: with 5
      // terms in all and 3 used, a count of 3 is refused because 3 > 2. An entry without terms is
      // refused too.
      if (terms[p] < 1 || terms[p] > h.count - off) invalid(task, __LINE__);
      if (obj && cols[p] >= info.numbarvar) invalid(task, __LINE__);
      check(obj ? KVR_putbarcj(task, cols[p], terms[p], matidx.data() + off, weight.data() + off)
                : KVR_putbaraij(task, rows[p], cols[p], terms[p], matidx.data() + off,
                                weight.data() + off));
      off += terms[p];
    }
    // Terms that no entry has claimed mean that pattern and counts do not belong together.
    if (off != h.count) invalid(task, __LINE__);
    next();
    done[g] = true;
  }

  void readf() {
    once(gf);
    if (info.numafe == 0) invalid(task, __LINE__);
    const kovrartask_header h = header(12, 9, 11, info.numafe, info.numvar);
    if (h.count != info.numfnz) invalid(task, __LINE__);
    f.rows = array<int64_t>(h, h.extra);
    f.counts = array<int32_t>(h, h.extra);
    // As in reada, the counts must add up before applyheld turns them into row starts.
    if (sumcounts(f.counts) != h.count) invalid(task, __LINE__);
    f.cols = array<int32_t>(h, h.count);
    f.values = array<double>(h, h.count);
    f.held = true;
    next();
    done[gf] = true;
    applyheld();
  }

  void readg() {
    once(gg);
    if (info.numafe == 0) invalid(task, __LINE__);
    const kovrartask_header h = header(8, 9, 4, 1, info.numafe);
    auto g = array<double>(h, info.numafe);
    // One value of g per AFE has arrived, which backs the count of INFO. Held rows of F can go
    // into the task from here on if the variables exist as well.
    check(KVR_appendafes(task, info.numafe));
    check(KVR_putafegslice(task, 0, info.numafe, g.data()));
    afesappended = true;
    next();
    done[gg] = true;
    applyheld();
  }

  void readbarf() {
    once(gbarf);
    if (info.numafe == 0 || info.numbarvar == 0 || !done[gbarvar]) invalid(task, __LINE__);
    require("Task/data/barf/numterms");
    kovrartask_header h = header(12, 4, 11, info.numafe, info.numbarvar);
    // Nested lists: each listed AFE has a number of entries, each entry a matrix variable and a
    // number of terms. The terms themselves follow in two members of their own.
    auto afes = array<int64_t>(h, h.extra);
    auto entries = array<int32_t>(h, h.extra);
    if (sumcounts(entries) != h.count) invalid(task, __LINE__);
    auto barvars = array<int32_t>(h, h.count);
    auto numterms = array<int64_t>(h, h.count);
    const int64_t total = sumcounts(numterms);
    if (total < 0) invalid(task, __LINE__);
    next();
    require("Task/data/barf/termidx");
    h = header(8, 4, 4, 1, total);
    auto termidx = array<int64_t>(h, total);
    next();
    require("Task/data/barf/termweight");
    h = header(8, 9, 4, 1, total);
    auto weight = array<double>(h, total);
    next();
    // Two cursors, e over the entries and off over their terms. With entries {2, 1} and numterms
    // {1, 2, 1} the entries start at terms 0, 1 and 3.
    int64_t e = 0, off = 0;
    for (size_t r = 0; r < afes.size(); ++r) {
      for (int32_t k = 0; k < entries[r]; ++k, ++e) {
        const size_t at = static_cast<size_t>(e);
        check(KVR_putafebarfentry(task, afes[r], barvars[at], numterms[at], termidx.data() + off,
                                  weight.data() + off));
        off += numterms[at];
      }
    }
    done[gbarf] = true;
  }

  void readdomains() {
    once(gdomain);
    if (info.numdomain == 0) invalid(task, __LINE__);
    scratch<char> letters{KVR::IO::envallocator<char>(env)};
    scratch<int64_t> ints{KVR::IO::envallocator<int64_t>(env)};
    scratch<double> reals{KVR::IO::envallocator<double>(env)};
    // Each member of this group is optional, but the order is fixed. Domains are appended just
    // when the types came, after the number lists have been read, since the letters draw on them.
    bool typed = false;
    if (at("Task/data/domain/types")) {
      const kovrartask_header h = header(8, 1, 4, 1, info.numdomain);
      letters = array<char>(h, info.numdomain);
      typed = true;
      next();
    }
    if (at("Task/data/domain/i32data")) {
      const kovrartask_header h = header(8, 3, 4, 1, -1);
      // Not used for any letter, so the values are read and dropped.
      array<int32_t>(h, h.d1);
      next();
    }
    if (at("Task/data/domain/i64data")) {
      const kovrartask_header h = header(8, 4, 4, 1, -1);
      ints = array<int64_t>(h, h.d1);
      next();
    }
    if (at("Task/data/domain/doubledata")) {
      const kovrartask_header h = header(8, 9, 4, 1, -1);
      reals = array<double>(h, h.d1);
      next();
    }
    if (typed) appenddomains(letters, ints, reals);
    if (at("Task/data/domain/name")) {
      KVR::IO::envstring names{KVR::IO::envallocator<char>(env)};
      kovrartask_readmember(tar, names);
      kovrartask_putdomainnames(static_cast<int64_t>(names.size()), names.data(), info.numdomain,
                                task);
      next();
    }
    done[gdomain] = true;
  }

  // Appends a domain per letter; each takes its own values from the front of
  // the lists, which must hold exactly what the letters take.
  void appenddomains(const scratch<char> &letters, const scratch<int64_t> &ints,
                     const scratch<double> &reals) {
    // ni and nr are the fronts of the two lists. With the letters "Rp", ints {4, 3, 2} and reals
    // {0.5, 0.5}, R takes 4, and p takes n = 3 and nleft = 2 and with that both reals.
    size_t ni = 0, nr = 0;
    auto take = [&] {
      if (ni == ints.size()) invalid(task, __LINE__);
      return ints[ni++];
    };
    for (char letter : letters) {
      int64_t index = 0;
      switch (letter) {
        case 'R': check(KVR_appendrdomain(task, take(), &index)); break;
        case '0': check(KVR_appendrzerodomain(task, take(), &index)); break;
        case '+': check(KVR_appendrplusdomain(task, take(), &index)); break;
        case '-': check(KVR_appendrminusdomain(task, take(), &index)); break;
        case 'q': check(KVR_appendquadraticconedomain(task, take(), &index)); break;
        case 'r': check(KVR_appendrquadraticconedomain(task, take(), &index)); break;
        // The two exponential cones take nothing from the lists.
        case 'e': check(KVR_appendprimalexpconedomain(task, &index)); break;
        case 'x': check(KVR_appenddualexpconedomain(task, &index)); break;
        case 'p':
        case 'o': {
          // The order of the two calls matters, n before nleft, and the declarators guarantee it.
          // The test that follows keeps the pointer to the reals inside the list; nleft is known
          // to be non-negative before it is cast.
          const int64_t n = take(), nleft = take();
          if (nleft < 0 || static_cast<uint64_t>(nleft) > reals.size() - nr)
            invalid(task, __LINE__);
          check((letter == 'p' ? KVR_appendprimalpowerconedomain : KVR_appenddualpowerconedomain)(
              task, n, nleft, reals.data() + nr, &index));
          nr += static_cast<size_t>(nleft);
          break;
        }
        case 'g': check(KVR_appendprimalgeomeanconedomain(task, take(), &index)); break;
        case 'G': check(KVR_appenddualgeomeanconedomain(task, take(), &index)); break;
        case 'V': check(KVR_appendsvecpsdconedomain(task, take(), &index)); break;
        default: invalid(task, __LINE__);
      }
    }
    // Numbers left over mean that letters and lists do not belong together.
    if (ni != ints.size() || nr != reals.size()) invalid(task, __LINE__);
  }

  void readdjcs() {
    once(gdjc);
    if (info.numdjc == 0 || info.numdomain == 0 || !done[gdomain]) invalid(task, __LINE__);
    require("Task/data/djc/numterm");
    kovrartask_header h = header(8, 4, 4, 1, info.numdjc);
    auto numterm = array<int64_t>(h, info.numdjc);
    // Each list gives the length of the next: numterm {2, 1} calls for 3 term sizes, and term
    // sizes {1, 2, 1} call for 4 domains.
    const int64_t terms = sumcounts(numterm);
    if (terms < 0) invalid(task, __LINE__);
    check(KVR_appenddjcs(task, info.numdjc));
    djcsappended = true;
    next();
    require("Task/data/djc/termsizelist");
    h = header(8, 4, 4, 1, -1);
    if (h.d1 != terms) invalid(task, __LINE__);
    auto termsize = array<int64_t>(h, terms);
    const int64_t doms = sumcounts(termsize);
    if (doms < 0) invalid(task, __LINE__);
    next();
    require("Task/data/djc/domlist");
    h = header(8, 4, 4, 1, -1);
    if (h.d1 != doms) invalid(task, __LINE__);
    auto domidx = array<int64_t>(h, doms);
    next();
    require("Task/data/djc/afeidxlist");
    h = header(8, 4, 4, 1, -1);
    const int64_t afes = h.d1;
    // The number of AFE indices is taken from the header, and b must then have the same length.
    auto afeidx = array<int64_t>(h, afes);
    next();
    require("Task/data/djc/b");
    h = header(8, 9, 4, 1, afes);
    auto b = array<double>(h, afes);
    next();
    check(KVR_putdjcslice(task, 0, info.numdjc, doms, domidx.data(), afes, afeidx.data(), b.data(),
                          terms, termsize.data(), numterm.data()));
    if (at("Task/data/djc/name")) {
      KVR::IO::envstring names{KVR::IO::envallocator<char>(env)};
      kovrartask_readmember(tar, names);
      kovrartask_putdjcnames(static_cast<int64_t>(names.size()), names.data(), info.numdjc, task);
      next();
    }
    done[gdjc] = true;
  }

  void readaccs() {
    once(gacc);
    // ACCs refer to domains by index, so the domain group has to come first. AFEs are tested by
    // their size alone.
    if (info.numacc == 0 || info.numdomain == 0 || info.numafe == 0 || !done[gdomain])
      invalid(task, __LINE__);
    require("Task/data/acc/domains");
    kovrartask_header h = header(8, 4, 4, 1, info.numacc);
    auto domidx = array<int64_t>(h, info.numacc);
    next();
    require("Task/data/acc/afeidxlist");
    h = header(8, 4, 4, 1, -1);
    const int64_t afes = h.d1;
    auto afeidx = array<int64_t>(h, afes);
    next();
    require("Task/data/acc/b");
    h = header(8, 9, 4, 1, afes);
    auto b = array<double>(h, afes);
    // The constraints and their contents go in with a single call, after the three lists have been
    // read in full.
    check(KVR_appendaccs(task, info.numacc, domidx.data(), afes, afeidx.data(), b.data()));
    next();
    if (at("Task/data/acc/name")) {
      KVR::IO::envstring names{KVR::IO::envallocator<char>(env)};
      kovrartask_readmember(tar, names);
      kovrartask_putaccnames(static_cast<int64_t>(names.size()), names.data(), info.numacc, task);
      next();
    }
    done[gacc] = true;
  }

  // Gives the task what was held, as soon as the items it refers to exist.
  void applyheld() {
    // A size of 0 counts as ready, since nothing will be appended for it. The function may be
    // called at any point of the data phase: what is not ready stays held, and what has been put
    // is released, so nothing is put twice.
    const bool vars = varsappended || info.numvar == 0, cons = consappended || info.numcon == 0;
    if (vars && heldc) {
      check(KVR_putcslice(task, 0, info.numvar, c.data()));
      release(c);
      heldc = false;
    }
    if (vars && cons && a.held) applya();
    if (vars && qobj.held) {
      reservequadratic(static_cast<int64_t>(qobj.values.size()));
      check(KVR_putqobj(task, static_cast<int32_t>(qobj.values.size()), qobj.subi.data(),
                        qobj.subj.data(), qobj.values.data()));
      // Assigning a fresh object clears held together with the vectors.
      qobj = heldtriplets(env);
    }
    if (vars && cons && q.held) {
      reservequadratic(static_cast<int64_t>(q.values.size()));
      // off is where the terms of constraint k start in the joined lists.
      int64_t off = 0;
      for (size_t k = 0; k < q.cons.size(); ++k) {
        check(KVR_putqconk(task, q.cons[k], static_cast<int32_t>(q.counts[k]), q.subi.data() + off,
                           q.subj.data() + off, q.values.data() + off));
        off += q.counts[k];
      }
      q = heldquadratic(env);
    }
    if (vars && (afesappended || info.numafe == 0) && f.held) {
      auto start = zeros<int64_t>(env, static_cast<int64_t>(f.rows.size()));
      int64_t off = 0;
      // Counts of {2, 0, 3} give the starts {0, 2, 2}, and off ends as 5, the number of entries,
      // which the call below needs.
      for (size_t r = 0; r < f.rows.size(); ++r) start[r] = off, off += f.counts[r];
      check(KVR_putafefrowlist(task, static_cast<int64_t>(f.rows.size()), f.rows.data(),
                               f.counts.data(), start.data(), off, f.cols.data(),
                               f.values.data()));
      f = heldrows(env);
    }
  }

  // A: a column slice when the columns come in order 0, 1, ..., else column
  // by column.
  void applya() {
    const int64_t numcols = static_cast<int64_t>(a.cols.size());
    check(KVR_putmaxnumanz(task, static_cast<int64_t>(a.values.size())));
    // There may be fewer columns than variables, but not more, or the slice would run past the
    // last variable. The test also keeps the cast of numcols to 32 bits within range.
    bool inorder = numcols <= info.numvar;
    for (int64_t k = 0; inorder && k < numcols; ++k) inorder = a.cols[static_cast<size_t>(k)] == k;
    if (inorder) {
      auto ptrb = zeros<int64_t>(env, numcols), ptre = zeros<int64_t>(env, numcols);
      int64_t off = 0;
      // Begin and end of each column: counts of {2, 0, 3} give ptrb {0, 2, 2} and ptre {2, 2, 5}.
      for (size_t k = 0; k < a.cols.size(); ++k) ptrb[k] = off, ptre[k] = off += a.counts[k];
      check(KVR_putacolslice64(task, 0, static_cast<int32_t>(numcols), ptrb.data(), ptre.data(),
                               a.rows.data(), a.values.data()));
    } else {
      int64_t off = 0;
      for (size_t k = 0; k < a.cols.size(); ++k) {
        check(KVR_putacol(task, a.cols[k], a.counts[k], a.rows.data() + off,
                          a.values.data() + off));
        off += a.counts[k];
      }
    }
    a = heldcols(env);
  }

  // Room for quadratic terms: INFO's count, but no more than the file holds.
  void reservequadratic(int64_t held) {
    // INFO's count is a claim, so the reservation is capped by the terms in hand: a claim of
    // 1000000 with 10 terms held reserves 10.
    if (info.numqnz > 0) check(KVR_putmaxnumqnz(task, std::min(info.numqnz, held)));
  }

  // Every size of INFO must have been backed by its members, and everything
  // held must have reached the task.
  void finishdata() {
    // numqnz is not in this table, because INFO's number serves just as a cap for the reservation.
    const struct {
      int64_t size;
      bool backed;
    } sizes[] = {
        {info.numvar, varsappended},
        {info.numcon, consappended},
        {info.numafe, afesappended},
        {info.numdjc, djcsappended},
        {info.numanz, done[ga]},
        {info.numfnz, done[gf]},
        {info.numcone, done[gcone]},
        {info.numbarvar, done[gbarvar]},
        {info.numdomain, done[gdomain]},
        {info.numacc, done[gacc]},
        {info.numsymmat, done[gstore]},
    };
    for (const auto &s : sizes)
      if (s.size > 0 && !s.backed) invalid(task, __LINE__);
    applyheld();
    if (a.held || heldc || qobj.held || q.held || f.held) invalid(task, __LINE__);
  }

  // ---- the solution phase

  // The solutions with their statuses. An interior solution takes room for
  // the values of every matrix variable, whose dimensions no bytes of the
  // file back: it must bring those values along.
  void readsolutions() {
    stagedsolutions staged(task);
    collectsolutions(task, tar, staged);
    const stagedsolution &interior = staged.sol[KVR_SOL_ITR];
    // The length of these values follows from the dimensions alone, so an interior solution that
    // leaves them out would claim room without any bytes behind it.
    if (interior.present && !interior.read[mbarx] && kovradat_getbarvarlentot(task) > 0)
      invalid(task, __LINE__);
    installsolutions(task, staged, true);
  }

  // ---- the parameter phase

  void readparameters(std::string_view name) {
    const bool ints = name == "Task/parameter/iparam", doubles = name == "Task/parameter/dparam";
    if (!(flags & kovrartask_applyparams) || (!ints && !doubles)) {
      // Unknown parameter members, and all of them when the flag is not given, are passed over
      // unread.
      tar.nextentry(true);
      return;
    }
    KVR::IO::envstring all{KVR::IO::envallocator<char>(env)};
    kovrartask_readmember(tar, all);
    KVR::IO::envstring key{KVR::IO::envallocator<char>(env)}, value{key.get_allocator()};
    const std::string_view lines(all);
    for (size_t at = 0; at < lines.size();) {
      const size_t lf = lines.find('\n', at);
      if (lf == std::string_view::npos) invalid(task, __LINE__);
      const std::string_view line = lines.substr(at, lf - at);
      const size_t eq = line.find('=');
      if (line.empty() || eq == std::string_view::npos) invalid(task, __LINE__);
      // Blanks around the '=' are dropped, so "A = 1" gives "A" and "1". Blanks at the two outer
      // ends of the line are kept.
      std::string_view k = line.substr(0, eq), v = line.substr(eq + 1);
      while (!k.empty() && (k.back() == ' ' || k.back() == '\t')) k.remove_suffix(1);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      key.assign(k);
      value.assign(v);
      if (ints)
        putintparameter(key.c_str(), value.c_str());
      else
        putdouparameter(key.c_str(), value.c_str());
      at = lf + 1;
    }
    next();
  }

  // A warning's answer: nonzero when the response handler asks to stop.
  void warned(KVRrescode_enum r) {
    if (r != KVR_RES_OK) throw r;
  }

  void putintparameter(const char *name, const char *value) {
    int32_t index = 0, v = 0, found = 0, valid = 0;
    constnames_parseintparam(name, value, &index, &v, &found, &valid);
    // An unknown name or a value that does not parse costs at most a warning, and the read goes
    // on. The parameter for this logging is itself not taken from the file.
    if (!found) {
      if (loglocal) warned(rescode_report_wrn_param_name_int(kSrc, __LINE__, task, name));
    } else if (!valid) {
      if (loglocal) warned(rescode_report_wrn_param_str_value(kSrc, __LINE__, task, value, name));
    } else if (index != KVR_IPAR_LOG_LOCAL_INFO) {
      check(KVR_putintparam(task, index, v));
    }
  }

  void putdouparameter(const char *name, const char *value) {
    int32_t index = 0, found = 0, valid = 0;
    double v = 0.0;
    // The task's own conversion environment is passed along for the number, as in
    // kovrartask_parsedouble.
    constnames_parsedouparam(kovrasys_taskdtoaenv(task), name, value, &index, &v, &found, &valid);
    if (!found) {
      if (loglocal) warned(rescode_report_wrn_param_name_dou(kSrc, __LINE__, task, name));
    } else if (!valid) {
      if (loglocal) warned(rescode_report_wrn_param_str_value(kSrc, __LINE__, task, value, name));
    } else {
      check(KVR_putdouparam(task, index, v));
    }
  }

  template <typename T>
  static void release(scratch<T> &v) {
    // Swapping with an empty temporary hands the memory to it, and it is freed at the end of the
    // statement. clear would keep the capacity.
    scratch<T>(v.get_allocator()).swap(v);
  }

  kvrtaskt *task;
  // Must stay declared before the held members: initializers such as a{env} use it, and members
  // are initialized in the order of their declaration.
  sysenv *env;
  int32_t flags;
  // The shared cursor, owned by the caller, which must keep it alive as long as this object.
  KVR::tarfile::TarReader &tar;
  kovrartask_info info;
  int32_t loglocal = 0;
  bool done[gnumgroups] = {};
  // Set when items are appended to the task. applyheld uses the first three to see what is ready,
  // and finishdata uses all four to see which sizes were backed.
  bool varsappended = false, consappended = false, afesappended = false, djcsappended = false;

  // Members held until the items they refer to exist.
  struct heldcols {
    // The later vectors borrow the allocator of cols, so cols has to stay the first to be
    // declared. The other held structs have the same dependence on order.
    explicit heldcols(sysenv *env)
        : cols(KVR::IO::envallocator<int32_t>(env)), counts(cols.get_allocator()),
          rows(cols.get_allocator()), values(KVR::IO::envallocator<double>(env)) {}
    // cols and counts have one element per listed column; rows and values have one per entry,
    // column after column.
    scratch<int32_t> cols, counts, rows;
    scratch<double> values;
    bool held = false;
  } a{env};
  struct heldtriplets {
    explicit heldtriplets(sysenv *env)
        : subi(KVR::IO::envallocator<int32_t>(env)), subj(subi.get_allocator()),
          values(KVR::IO::envallocator<double>(env)) {}
    scratch<int32_t> subi, subj;
    scratch<double> values;
    bool held = false;
  } qobj{env};
  struct heldquadratic {
    explicit heldquadratic(sysenv *env)
        : counts(KVR::IO::envallocator<int64_t>(env)), cons(KVR::IO::envallocator<int32_t>(env)),
          subi(cons.get_allocator()), subj(cons.get_allocator()),
          values(KVR::IO::envallocator<double>(env)) {}
    // counts and cons run in parallel, one element per constraint, and the other vectors hold the
    // terms in the same order.
    scratch<int64_t> counts;
    scratch<int32_t> cons, subi, subj;
    scratch<double> values;
    bool held = false;
  } q{env};
  struct heldrows {
    explicit heldrows(sysenv *env)
        : rows(KVR::IO::envallocator<int64_t>(env)), counts(KVR::IO::envallocator<int32_t>(env)),
          cols(counts.get_allocator()), values(KVR::IO::envallocator<double>(env)) {}
    scratch<int64_t> rows;
    scratch<int32_t> counts, cols;
    scratch<double> values;
    bool held = false;
  } f{env};
  scratch<double> c{KVR::IO::envallocator<double>(env)};
  // Kept apart from the size of c, because an objective for zero variables is held without having
  // elements.
  bool heldc = false;
};

// The response code of a failed read of the whole task, reported unless a
// task operation or a check has reported it; byname: as KVR_readtask answers,
// which names the file it could not open and leaves a non-tar file unknown.
KVRrescode_enum readfailure(kvrtaskt *task, const char *filename) {
  // Rethrows the exception being handled, so this function may be called from a catch block and
  // nowhere else; without a current exception the bare throw ends the program.
  try {
    throw;
  } catch (KVRrescode_enum code) {
    return code;
  } catch (const KVR::task::MatrixHeaderError &) {
    return rescode_report_err_task_invalid(kSrc, __LINE__, task);
  } catch (const KVR::tarfile::TarFormatError &) {
    // Just a call that has a file name, as KVR_readtask makes, answers an unknown error here.
    return filename ? rescode_report_err_unknown(kSrc, __LINE__, task)
                    : rescode_report_err_task_invalid(kSrc, __LINE__, task);
  } catch (const KVR::IO::FileOpenError &) {
    return rescode_report_err_file_open(kSrc, __LINE__, task, filename ? filename : "");
  } catch (const std::bad_alloc &) {
    return rescode_report_err_space(kSrc, __LINE__, task);
  } catch (const KVR::IO::Error &) {
    // A member or archive cut short, or a compressed stream that breaks off.
    return rescode_report_err_task_invalid(kSrc, __LINE__, task);
  } catch (const KVR::tarfile::TarEntryIncomplete &) {
    return rescode_report_err_task_invalid(kSrc, __LINE__, task);
  } catch (const KVR::IO::GZipError &) {
    return rescode_report_err_task_invalid(kSrc, __LINE__, task);
  } catch (const KVR::IO::ZSTDError &) {
    return rescode_report_err_task_invalid(kSrc, __LINE__, task);
  } catch (...) {
    return rescode_report_err_unknown(kSrc, __LINE__, task);
  }
}

}  // namespace

void kovrartask_readtaskarchive(kvrtaskt *task, int32_t flags, KVR::IO::AbstractReader &reader) {
  KVR::tarfile::TarReader tar(&reader);
  // The temporary reader lives until run returns. Exceptions leave this function, and both of its
  // callers turn them into codes.
  taskreader(task, flags, tar).run();
}

KVRrescode_enum kovrartask_readtaskstream(kvrtaskt *task, int32_t flags,
                                          KVR::IO::AbstractReader &reader) {
  try {
    kovrartask_readtaskarchive(task, flags, reader);
  } catch (...) {
    // Without a file name, an archive of the wrong format counts as an invalid task.
    return readfailure(task, nullptr);
  }
  return KVR_RES_OK;
}

KVRrescode_enum KVR_readtask(kvrtask_t task, const char *filename) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!filename || !*filename)
    return rescode_report_err_invalid_file_name(kSrc, __LINE__, task, filename ? filename : "");
  // The compression comes from the last extension of the last component.
  std::string_view last(filename);
  // Looks at the last component alone, so the dot in "runs.gz/model" does not count as an
  // extension.
  const size_t slash = last.find_last_of("/\\");
  if (slash != std::string_view::npos) last.remove_prefix(slash + 1);
  const size_t dot = last.rfind('.');
  // "model.task.gz" gives ".gz". The comparison is case-sensitive, and any other extension means
  // an uncompressed file.
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : last.substr(dot);
  const int32_t compress = ext == ".gz"    ? KVR_COMPRESS_GZIP
                           : ext == ".zst" ? KVR_COMPRESS_ZSTD
                                           : KVR_COMPRESS_NONE;
  int32_t error = 0;
  KVR::IO::FileReader *file = fdio_newfilereader(task->sys, &error, filename, 0);
  if (!file)
    return error == 1 ? rescode_report_err_space(kSrc, __LINE__, task)
                      : rescode_report_err_file_open(kSrc, __LINE__, task, filename);
  // Declared outside the try block, so the chain still exists while readfailure builds the answer.
  KVR::IO::StreamChain chain;
  chain.add(file);
  try {
    // The task is cleared at the start and filled as members are read, so after a failure it holds
    // what had been put by then. This differs from a solver result, which is checked in full
    // first.
    kovrartask_readtaskarchive(task, kovrartask_cleardata | kovrartask_applyparams, *zio_decompressing(task->sys, chain, file, compress));
  } catch (...) {
    return readfailure(task, filename);
  }
  return KVR_RES_OK;
}
