/*
 * Writes a task as a tar archive, either whole (sizes, problem data, solutions, parameters) or as
 * a result (sizes, information items, solutions). The KVR_ entry points stack a file writer, a
 * compressor stage and a buffer, and pass the top of that stack to a function that puts a
 * TarWriter on it and runs the group writers in file order. A group writer sizes scratch arrays
 * from the task, fills them through getters and emits text members or binary ones, whose header
 * announces the exact byte length of the arrays that follow. A failing getter throws its result
 * code, and the entry points turn that and stream exceptions into a return code. The tar has to be
 * closed before the streams below it, or its end would not reach the file.
 */
#include "api/kovrawtask.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "api/constnames.h"
#include "api/kovra.h"
#include "api/kovraacc.h"
#include "api/kovraafe.h"
#include "api/kovradat.h"
#include "api/kovradjc.h"
#include "api/kovradomain.h"
#include "api/kovrainfo.h"
#include "api/kovranam.h"
#include "api/kovraparam.h"
#include "api/kovrasys.h"
#include "api/kovravartype.h"
#include "api/rescode.h"
#include "cpub/fdio.h"
#include "cpub/zio.h"

// Goes with __LINE__ into every report and assertion here, so that a reported code can be traced
// to its place.
static const char *const kSrc = "src/api/kovrawtask";

namespace {

// A vector that takes its memory through an allocator bound to a sysenv. The allocator stays with
// the vector, and release relies on being able to ask for it.
template <typename T>
using scratch = std::vector<T, KVR::IO::envallocator<T>>;

// Every code but KVR_RES_OK, a warning included, stops the write at this point. The code is thrown
// as a bare enum, so a handler for std::exception does not see it; only catch (KVRrescode_enum) or
// catch (...) does.
void check(KVRrescode_enum r) {
  if (r != KVR_RES_OK) throw r;
}

// A negative count is taken as 0. Without the clamp, -1 cast to size_t would ask for the largest
// possible vector. The data() of an empty result may be null, so it must not be read.
template <typename T>
scratch<T> zeros(sysenv *env, int64_t n) {
  return scratch<T>(static_cast<size_t>(std::max<int64_t>(n, 0)), T{},
                    KVR::IO::envallocator<T>(env));
}

// The key is the index into the letters: 1 gives 'b', 3 gives 'l', and 0 or anything outside 1 to
// KVR_SK_INF gives '?'. A key added before KVR_SK_INF needs its letter at the same index.
char keychar(int32_t key) {
  static const char kChars[] = "?bslux*";
  return key >= 1 && key <= KVR_SK_INF ? kChars[key] : '?';
}

// One dense vector member (d0 1, d1 = count = n).
template <typename T>
void writevector(KVR::tarfile::TarWriter &tar, const std::string &name, uint8_t kind, uint8_t elt,
                 uint8_t code, const T *data, int64_t n) {
  // The byte length in the header and the length written come from this one value, so the two
  // cannot drift apart. Three doubles give 24 bytes; for n = 0 the member is a header alone, and
  // data may then be null.
  const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(T);
  kovrawtask_beginmatrix(tar, name, {kind, elt, code, 1, n, n, 0}, bytes);
  if (bytes) tar.write(data, bytes);
}

// Narrows the keys to one byte each, since the member is declared as bytes. Keys 1, 3, 0 go out as
// the three bytes "bl?", with no separator or terminating zero.
void writekeys(KVR::tarfile::TarWriter &tar, const std::string &name, const int32_t *keys,
               int32_t n, sysenv *env) {
  scratch<char> chars = zeros<char>(env, n);
  for (int32_t k = 0; k < n; ++k) chars[static_cast<size_t>(k)] = keychar(keys[k]);
  writevector(tar, name, kovrawtask_kinddense, kovrawtask_eltbyte, 3, chars.data(), n);
}

// A status name; a code no table knows is written as unknown.
const char *statusname(const char *name) { return name ? name : "UNKNOWN"; }

}  // namespace

// Line ends inside a name become escapes, so a name never takes more than one line. The name lists
// depend on this, because they match line k with item k. A null name adds nothing, and the
// caller's line is then left empty.
void kovrawtask_appendescaped(KVR::IO::envstring &text, const char *name) {
  if (!name) return;
  static const char kHex[] = "0123456789abcdef";
  // The bytes are read as unsigned. With a signed char, bytes above 0x7f would be negative, and c
  // >> 4 would no longer be a valid index into the hex digits.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p) {
    const unsigned char c = *p;
    // The backslash is tested before the printable range because it lies inside it. Passed through
    // as it is, a name that contains the two characters \n could not be told from an escaped line
    // end.
    if (c == '\\')
      text.append("\\\\");
    else if (c >= 0x20 && c <= 0x7f)
      text.push_back(static_cast<char>(c));
    else if (c == '\t')
      text.append("\\t");
    else if (c == '\r')
      text.append("\\r");
    else if (c == '\n')
      text.append("\\n");
    else {
      // Two hex digits, high half first: byte 0xe9 gives 14 and 9, so \xe9. The array has no
      // terminating zero, hence the explicit length of 4.
      const char esc[] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
      text.append(esc, sizeof esc);
    }
  }
}

// The entry states its size before any content, so the text must be complete when this is called.
// An empty text still makes an entry, of size 0.
void kovrawtask_addtext(KVR::tarfile::TarWriter &tar, std::string_view name,
                        std::string_view text) {
  tar.addentry(name, kovrawtask_mode, kovrawtask_owner, kovrawtask_owner, kovrawtask_ownername,
               kovrawtask_ownername, static_cast<int64_t>(text.size()));
  if (!text.empty()) tar.write(text.data(), text.size());
}

// Opens a member and writes only its header. The caller must follow with exactly arraybytes bytes,
// because the entry's size is fixed here, before the first array goes out. Nothing compares
// arraybytes with h.count, so a change to a member's arrays has to change the byte formula at the
// call too.
void kovrawtask_beginmatrix(KVR::tarfile::TarWriter &tar, std::string_view name,
                            const kovrawtask_header &h, uint64_t arraybytes) {
  // Zeroed first, so that the bytes no field covers, such as byte 5, are the same in every file.
  // The fields are copied as they lie in memory, in the byte order of the machine.
  unsigned char block[kovrawtask_headersize] = {};
  const int32_t magic = kovrawtask_magic;
  std::memcpy(block, &magic, 4);
  block[4] = h.kind;
  block[6] = h.elt;
  block[7] = h.code;
  std::memcpy(block + 8, &h.d0, 8);
  std::memcpy(block + 16, &h.d1, 8);
  std::memcpy(block + 24, &h.count, 8);
  // Code 11 stores extra in eight bytes, as the members of writef and writebarf do, whose row
  // numbers are int64. The other codes store it in four, and bytes 36 to 39 stay zero.
  if (h.code == 11) {
    std::memcpy(block + 32, &h.extra, 8);
  } else {
    const int32_t extra = static_cast<int32_t>(h.extra);
    std::memcpy(block + 32, &extra, 4);
  }
  tar.addentry(name, kovrawtask_mode, kovrawtask_owner, kovrawtask_owner, kovrawtask_ownername,
               kovrawtask_ownername, static_cast<int64_t>(kovrawtask_headersize + arraybytes));
  tar.write(block, sizeof block);
}

// Writes the sizes and names as key=value lines. The getters that can fail run before the text is
// built, so a failure here leaves no half-written member. Task and objective names are escaped,
// since a raw line end in one would start a false key line.
void kovrawtask_writeinfo(kvrtaskt *task, KVR::tarfile::TarWriter &tar) {
  int32_t major = 0, minor = 0, revision = 0, sense = 0;
  int64_t numanz = 0, numfnz = 0, numsymmat = 0;
  double tol = 0;
  check(KVR_getversion(&major, &minor, &revision));
  check(KVR_getnumanz64(task, &numanz));
  check(KVR_getafefnumnz(task, &numfnz));
  check(KVR_getnumsymmat(task, &numsymmat));
  check(KVR_getatruncatetol(task, &tol));
  check(KVR_getobjsense(task, &sense));
  KVR::IO::envstring text{KVR::IO::envallocator<char>(task->sys)};
  // This iterator refers to the string itself, not to a position in it. Names appended directly to
  // text between two format_to calls therefore land in the right place.
  auto out = std::back_inserter(text);
  fmt::format_to(out, "kovraver={}.{}.0.{}\ntaskname=", major, minor, revision);
  kovrawtask_appendescaped(text, kovranam_gettaskname(task));
  fmt::format_to(out,
                 "\nnumvar={}\nnumcon={}\nnumcone={}\nnumbarvar={}\nnumanz={}\nnumqnz=0\n"
                 "numafe={}\nnumfnz={}\nnumdomain={}\nnumdjc={}\nnumacc={}\nnumsymmat={}\n"
                 "atruncatetol={:e}\nobjsense={}\nobjname=",
                 kovradat_getnumvar(task), kovradat_getnumcon(task), kovradat_getnumcone(task),
                 kovradat_getnumbarvar(task), numanz, kovraafe_getnumafe(task), numfnz,
                 kovradomain_getnumdomain(task), kovradjc_getnumdjc(task),
                 kovraacc_getnumacc(task), numsymmat, tol,
                 sense == KVR_OBJECTIVE_SENSE_MINIMIZE   ? "MIN"
                 : sense == KVR_OBJECTIVE_SENSE_MAXIMIZE ? "MAX"
                                                         : "UNDEFINED");
  kovrawtask_appendescaped(text, kovranam_getobjname(task));
  text.push_back('\n');
  kovrawtask_addtext(tar, "Task/INFO", text);
}

// Writes one group of members for each defined solution. The arrays are allocated once, for the
// largest need, and reused for each solution type, which is why they are reset at the start of
// every round.
void kovrawtask_writesolutions(kvrtaskt *task, KVR::tarfile::TarWriter &tar) {
  sysenv *env = task->sys;
  const int32_t numvar = kovradat_getnumvar(task), numcon = kovradat_getnumcon(task);
  const int32_t numcone = kovradat_getnumcone(task), numbarvar = kovradat_getnumbarvar(task);
  const int64_t numacc = kovraacc_getnumacc(task), numdjc = kovradjc_getnumdjc(task);
  // A task without any of these items gets no solution members, not even a status.
  if (numvar <= 0 && numcon <= 0 && numcone <= 0 && numacc <= 0 && numdjc <= 0 && numbarvar <= 0)
    return;
  const int64_t acctotal = kovraacc_getntot(task), bartotal = kovradat_getbarvarlentot(task);
  auto skc = zeros<int32_t>(env, numcon), skx = zeros<int32_t>(env, numvar),
       skn = zeros<int32_t>(env, numcone);
  auto xc = zeros<double>(env, numcon), y = zeros<double>(env, numcon),
       slc = zeros<double>(env, numcon), suc = zeros<double>(env, numcon);
  auto xx = zeros<double>(env, numvar), slx = zeros<double>(env, numvar),
       sux = zeros<double>(env, numvar), snx = zeros<double>(env, numvar);
  auto doty = zeros<double>(env, acctotal), barx = zeros<double>(env, bartotal),
       bars = zeros<double>(env, bartotal);

  static const struct {
    const char *name;
    int32_t which;
  } kSolutions[] = {{"basic", KVR_SOL_BAS}, {"interior", KVR_SOL_ITR}, {"integer", KVR_SOL_ITG}};
  for (const auto &sol : kSolutions) {
    int32_t defined = 0;
    check(KVR_solutiondef(task, sol.which, &defined));
    if (!defined) continue;
    // The getter fills only what the store keeps for this solution type; the
    // rest goes out as unknown keys and zeros.
    for (auto *v : {&skc, &skx, &skn}) std::fill(v->begin(), v->end(), KVR_SK_UNK);
    for (auto *v : {&xc, &y, &slc, &suc, &xx, &slx, &sux, &snx, &doty})
      std::fill(v->begin(), v->end(), 0.0);
    int32_t prosta = 0, solsta = 0;
    check(KVR_getsolutionnew(task, sol.which, &prosta, &solsta, skc.data(), skx.data(),
                             skn.data(), xc.data(), xx.data(), y.data(), slc.data(), suc.data(),
                             slx.data(), sux.data(), snx.data(), doty.data()));
    const bool interior = sol.which == KVR_SOL_ITR, integer = sol.which == KVR_SOL_ITG;
    // Matrix variable values are fetched for the interior solution alone, and the writes of barx
    // and bars below have the same condition. Outside that case the two arrays hold nothing worth
    // writing.
    if (interior && bartotal > 0) {
      check(KVR_getbarxslice(task, KVR_SOL_ITR, 0, numbarvar, bartotal, barx.data()));
      check(KVR_getbarsslice(task, KVR_SOL_ITR, 0, numbarvar, bartotal, bars.data()));
    }
    const std::string prefix = fmt::format("Task/solution/{}/", sol.name);
    kovrawtask_addtext(tar, prefix + "status",
                       fmt::format("prosta={}\nsolsta={}\n",
                                   statusname(constnames_prostatostr(prosta)),
                                   statusname(constnames_solstatostr(solsta))));
    if (numvar > 0) writekeys(tar, prefix + "skx", skx.data(), numvar, env);
    if (numcon > 0) writekeys(tar, prefix + "skc", skc.data(), numcon, env);
    if (numcone > 0) writekeys(tar, prefix + "skn", skn.data(), numcone, env);
    // Leaves a member out when the solution type has no such values or when the vector is empty.
    // In a task without constraints, for example, xc, y, slc and suc are all absent rather than
    // present with length 0.
    auto values = [&](const char *name, const scratch<double> &v, bool when) {
      if (when && !v.empty())
        writevector(tar, prefix + name, kovrawtask_kinddense, kovrawtask_eltdouble, 3, v.data(),
                    static_cast<int64_t>(v.size()));
    };
    values("xx", xx, true);
    values("xc", xc, true);
    values("y", y, true);
    values("slc", slc, !integer);
    values("suc", suc, !integer);
    values("slx", slx, !integer);
    values("sux", sux, !integer);
    values("snx", snx, !integer && numcone > 0);
    // Depends on the number of affine conic constraints, not on acctotal. If they are all of
    // dimension 0, the member still appears, as a header with no data.
    if (interior && numacc > 0)
      writevector(tar, prefix + "doty", kovrawtask_kinddense, kovrawtask_eltdouble, 4,
                  doty.data(), acctotal);
    if (interior && numbarvar > 0) {
      writevector(tar, prefix + "barx", kovrawtask_kindflat, kovrawtask_eltdouble, 3,
                  barx.data(), bartotal);
      writevector(tar, prefix + "bars", kovrawtask_kindflat, kovrawtask_eltdouble, 3,
                  bars.data(), bartotal);
    }
  }
}

namespace {

// Writes the names and the values of one kind of item as two members with the same index: the name
// on the first line belongs to element 0, and so on. T sets the byte length while elt only labels
// it in the header, so each caller has to pass a matching pair, such as int64_t with
// kovrawtask_eltint64.
template <typename T, typename Namer, typename Value>
void writeitems(kvrtaskt *task, KVR::tarfile::TarWriter &tar, const char *kind, uint8_t elt,
                int32_t count, Namer name, Value value) {
  KVR::IO::envstring text{KVR::IO::envallocator<char>(task->sys)};
  scratch<T> values = zeros<T>(task->sys, count);
  for (int32_t i = 0; i < count; ++i) {
    kovrawtask_appendescaped(text, name(i));
    text.push_back('\n');
    values[static_cast<size_t>(i)] = value(i);
  }
  kovrawtask_addtext(tar, fmt::format("Task/information/{}items", kind), text);
  writevector(tar, fmt::format("Task/information/{}", kind), kovrawtask_kinddense, elt, 3,
              values.data(), count);
}

}  // namespace

void kovrawtask_writeinformation(kvrtaskt *task, KVR::tarfile::TarWriter &tar) {
  writeitems<double>(task, tar, "double", kovrawtask_eltdouble, KOVRAINFO_NUMDINF,
                     constnames_dinfitemtostr,
                     [&](int32_t i) { return kovrainfo_getdinf(task, i); });
  writeitems<int32_t>(task, tar, "int", kovrawtask_eltint32, KOVRAINFO_NUMIINF,
                      constnames_iinfitemtostr,
                      [&](int32_t i) { return kovrainfo_getiinf(task, i); });
  writeitems<int64_t>(task, tar, "long", kovrawtask_eltint64, KOVRAINFO_NUMLIINF,
                      constnames_liinfitemtostr,
                      [&](int32_t i) { return kovrainfo_getliinf(task, i); });
}

// Closes the tar but neither flushes nor closes writer. The bytes may still sit in the caller's
// buffer, so the caller has to close its stream chain afterwards.
void kovrawtask_writesolverresult(kvrtaskt *task, KVR::IO::AbstractWriter &writer) {
  KVR::tarfile::TarWriter tar(&writer);
  kovrawtask_writeinfo(task, tar);
  kovrawtask_writeinformation(task, tar);
  kovrawtask_writesolutions(task, tar);
  tar.close();
}

// ---------------------------------------------------------------- whole task

namespace {

// Frees a scratch array before its scope ends.
template <typename T>
void release(scratch<T> &v) {
  // Swapping with an empty vector gives the memory back, whereas clear() would keep the capacity.
  // The empty vector takes the same allocator because swapping vectors with unequal allocators is
  // not defined in general.
  scratch<T>(v.get_allocator()).swap(v);
}

// Appends raw elements to the member opened last. Calls in a row place their arrays back to back
// without padding, so their order is part of the file's layout.
template <typename T>
void writearray(KVR::tarfile::TarWriter &tar, const T *data, int64_t n) {
  if (n > 0) tar.write(data, static_cast<uint64_t>(n) * sizeof(T));
}

// The list 0, 1, ..., n - 1 as int32 or int64, written in pieces.
template <typename T>
void writeiota(KVR::tarfile::TarWriter &tar, int64_t n, sysenv *env) {
  // Writing in pieces keeps the memory bounded however long the list is. For n = 40000 the pieces
  // hold 16384, 16384 and 7232 numbers.
  constexpr int64_t kPiece = 16384;
  scratch<T> piece = zeros<T>(env, std::min(n, kPiece));
  for (int64_t first = 0; first < n; first += kPiece) {
    const int64_t m = std::min(kPiece, n - first);
    for (int64_t k = 0; k < m; ++k) piece[static_cast<size_t>(k)] = static_cast<T>(first + k);
    writearray(tar, piece.data(), m);
  }
}

// A dense member of d0 rows of d1 elements, all in data.
template <typename T>
void writedense(KVR::tarfile::TarWriter &tar, std::string_view name, uint8_t elt, uint8_t code,
                int64_t d0, int64_t d1, const T *data) {
  // Data must hold d0 * d1 elements, the first row complete before the second. Two rows of 3
  // doubles give a count of 6 and 48 bytes.
  const int64_t count = d0 * d1;
  kovrawtask_beginmatrix(tar, name, {kovrawtask_kinddense, elt, code, d0, d1, count, 0},
                         static_cast<uint64_t>(count) * sizeof(T));
  writearray(tar, data, count);
}

// One escaped name per line for items 0 .. n - 1.
template <typename Name>
void writenames(KVR::tarfile::TarWriter &tar, std::string_view member, int64_t n, Name name,
                sysenv *env) {
  KVR::IO::envstring text{KVR::IO::envallocator<char>(env)};
  // An item with an empty name still gets its line. Skipping it would shift every later name to
  // the wrong item.
  for (int64_t i = 0; i < n; ++i) {
    kovrawtask_appendescaped(text, name(i));
    text.push_back('\n');
  }
  kovrawtask_addtext(tar, member, text);
}

// Free bounds have no case of their own: KVR_BK_FR, and any key not listed, comes out as 'f'.
char boundletter(int32_t key) {
  switch (key) {
    case KVR_BK_LO: return 'l';
    case KVR_BK_UP: return 'u';
    case KVR_BK_FX: return 'x';
    case KVR_BK_RA: return 'r';
    default: return 'f';
  }
}

// The task's sizes, read once.
struct tasksizes {
  // A snapshot of the counts by which the group writers size their arrays and headers, so the task
  // must not change while it is being written. The constructor can throw a result code through
  // check. The names flag is true when generic names are not asked for; when it is false, the name
  // members of the data groups are left out.
  explicit tasksizes(kvrtaskt *task)
      : numvar(kovradat_getnumvar(task)),
        numcon(kovradat_getnumcon(task)),
        numcone(kovradat_getnumcone(task)),
        numbarvar(kovradat_getnumbarvar(task)),
        numafe(kovraafe_getnumafe(task)),
        numdjc(kovradjc_getnumdjc(task)),
        numacc(kovraacc_getnumacc(task)),
        numdomain(kovradomain_getnumdomain(task)),
        names(kovraparam_getintvalue(task, KVR_IPAR_WRITE_GENERIC_NAMES) == 0) {
    check(KVR_getnumsymmat(task, &numsymmat));
    check(KVR_getnumanz64(task, &numanz));
    check(KVR_getafefnumnz(task, &numfnz));
  }
  int32_t numvar, numcon, numcone, numbarvar;
  int64_t numafe, numdjc, numacc, numdomain, numsymmat = 0, numanz = 0, numfnz = 0;
  bool names;
};

// Writes the symmetric matrices in sparse form, in two passes: the first reads each matrix's
// number of nonzeros, and the second fetches the entries into arrays of the summed size.
void writematrixstore(kvrtaskt *task, KVR::tarfile::TarWriter &tar, const tasksizes &n) {
  sysenv *env = task->sys;
  auto nnz = zeros<int64_t>(env, n.numsymmat);
  auto type = zeros<int32_t>(env, n.numsymmat), dim = zeros<int32_t>(env, n.numsymmat);
  int64_t total = 0;
  for (int64_t k = 0; k < n.numsymmat; ++k) {
    const size_t at = static_cast<size_t>(k);
    check(KVR_getsymmatinfo(task, k, &dim[at], &nnz[at], &type[at]));
    total += nnz[at];
  }
  // Holds two lists of length total, one after the other, so it can go out as a matrix of two
  // rows. With lengths 2 and 3, total is 5, and the second matrix starts at positions 2 and 7 of
  // sub and at position 2 of val.
  auto sub = zeros<int32_t>(env, 2 * total);
  auto val = zeros<double>(env, total);
  int64_t off = 0;
  for (int64_t k = 0; k < n.numsymmat; ++k) {
    const int64_t len = nnz[static_cast<size_t>(k)];
    check(KVR_getsparsesymmat(task, k, len, sub.data() + off, sub.data() + total + off,
                              val.data() + off));
    off += len;
  }
  writedense(tar, "Task/data/MatrixStore/nnz", kovrawtask_eltint64, 4, 1, n.numsymmat,
             nnz.data());
  writedense(tar, "Task/data/MatrixStore/type", kovrawtask_eltint32, 4, 1, n.numsymmat,
             type.data());
  writedense(tar, "Task/data/MatrixStore/dim", kovrawtask_eltint32, 4, 1, n.numsymmat,
             dim.data());
  writedense(tar, "Task/data/MatrixStore/sub", kovrawtask_eltint32, 4, 2, total, sub.data());
  writedense(tar, "Task/data/MatrixStore/val", kovrawtask_eltdouble, 4, 1, total, val.data());
}

// A by columns: every column listed, each with its nonzeros in the order the
// task lists its triplets. The triplets come in the store's order; a stable
// counting sort puts them in column order unless they already are. Each array
// is freed as soon as it has served, so the peak stays near the triplets.
void writea(kvrtaskt *task, KVR::tarfile::TarWriter &tar, const tasksizes &n) {
  sysenv *env = task->sys;
  const int64_t nz = n.numanz;
  auto subi = zeros<int32_t>(env, nz), subj = zeros<int32_t>(env, nz);
  auto val = zeros<double>(env, nz);
  check(KVR_getatrip(task, nz, subi.data(), subj.data(), val.data()));
  auto colnnz = zeros<int32_t>(env, n.numvar);
  bool sorted = true;
  for (int64_t k = 0; k < nz; ++k) {
    const int32_t j = subj[static_cast<size_t>(k)];
    // Asserted before j is used as an index into the column counts.
    kovrasys_taskassert(task, kSrc, __LINE__, j >= 0 && j < n.numvar);
    ++colnnz[static_cast<size_t>(j)];
    // Comparing neighbours is enough: one descent means that the triplets are not in column order.
    // Equal columns are no descent, so a column with several nonzeros does not force a sort.
    if (k > 0 && subj[static_cast<size_t>(k - 1)] > j) sorted = false;
  }
  // Each column takes 8 bytes (its index and its count) and each nonzero 12 (a 4-byte row and an
  // 8-byte value). Three columns with 5 nonzeros announce 24 + 60 = 84 bytes.
  kovrawtask_beginmatrix(tar, "Task/data/A",
                         {kovrawtask_kindcolumns, kovrawtask_eltdouble, 3, n.numcon, n.numvar, nz,
                          n.numvar},
                         8 * static_cast<uint64_t>(n.numvar) + 12 * static_cast<uint64_t>(nz));
  // Empty columns are listed too, with a count of 0, so the index list is simply 0 to numvar - 1.
  writeiota<int32_t>(tar, n.numvar, env);
  writearray(tar, colnnz.data(), n.numvar);
  if (sorted) {
    writearray(tar, subi.data(), nz);
    writearray(tar, val.data(), nz);
    return;
  }
  // Start becomes the running sum of the counts, the place of each column's first nonzero. Counts
  // 2, 0, 3 give starts 0, 2, 2; the empty column shares its start with the next one, which is
  // harmless as nothing is placed for it.
  auto start = zeros<int64_t>(env, n.numvar), next = zeros<int64_t>(env, n.numvar);
  for (int32_t j = 1; j < n.numvar; ++j)
    start[static_cast<size_t>(j)] = start[static_cast<size_t>(j - 1)] + colnnz[static_cast<size_t>(j - 1)];
  release(colnnz);
  // Scatters one array into column order: next is each column's free position.
  auto scatter = [&](const auto &from, auto &to) {
    // Scattering uses up next, so it is reset from start for each array. Otherwise the values
    // would be placed behind the positions their row numbers took.
    std::copy(start.begin(), start.end(), next.begin());
    // Columns 1, 0, 1 with values a, b, c have starts 0 and 1. So a goes to place 1, b to 0 and c
    // to 2, which gives b, a, c. Entries of one column keep their order because its position only
    // moves forward.
    for (size_t k = 0; k < from.size(); ++k) to[static_cast<size_t>(next[subj[k]]++)] = from[k];
  };
  {
    auto sorti = zeros<int32_t>(env, nz);
    scatter(subi, sorti);
    // The unsorted rows can go before the sorted ones are written, but subj has to stay: scatter
    // reads it again for the values.
    release(subi);
    writearray(tar, sorti.data(), nz);
  }
  auto sortv = zeros<double>(env, nz);
  scatter(val, sortv);
  release(val);
  writearray(tar, sortv.data(), nz);
}

// The linear part and the constant are written only when there are variables, and the quadratic
// part only when it has entries. A task without quadratic terms thus has no Qobj member.
void writeobjective(kvrtaskt *task, KVR::tarfile::TarWriter &tar, const tasksizes &n) {
  sysenv *env = task->sys;
  if (n.numvar >= 1) {
    auto c = zeros<double>(env, n.numvar);
    check(KVR_getc(task, c.data()));
    writedense(tar, "Task/data/c", kovrawtask_eltdouble, 3, 1, n.numvar, c.data());
    double cfix = 0.0;
    check(KVR_getcfix(task, &cfix));
    writedense(tar, "Task/data/cfix", kovrawtask_eltdouble, 3, 1, 1, &cfix);
  }
  int64_t numq = 0;
  check(KVR_getnumqobjnz64(task, &numq));
  if (numq < 1) return;
  auto subi = zeros<int32_t>(env, numq), subj = zeros<int32_t>(env, numq);
  auto val = zeros<double>(env, numq);
  int64_t got = 0;
  check(KVR_getqobj64(task, numq, &got, subi.data(), subj.data(), val.data()));
  // The header and the arrays below use numq, so the getter must have delivered exactly that many
  // triplets; fewer would leave zeros at the end that look like entries.
  kovrasys_taskassert(task, kSrc, __LINE__, got == numq);
  // Triplets are stored as three separate arrays, not interleaved: 4 bytes of row, 4 of column and
  // 8 of value make 16 per entry.
  kovrawtask_beginmatrix(
      tar, "Task/data/Qobj",
      {kovrawtask_kindtriplets, kovrawtask_eltdouble, 3, n.numvar, n.numvar, numq, 0},
      16 * static_cast<uint64_t>(numq));
  writearray(tar, subi.data(), numq);
  writearray(tar, subj.data(), numq);
  writearray(tar, val.data(), numq);
}

// Only constraints that have quadratic terms are written, with subk naming them. Term counts 0, 4,
// 0, 2 give nq = 2, total = 6, nnz = 4, 2 and subk = 1, 3.
void writeqcon(kvrtaskt *task, KVR::tarfile::TarWriter &tar, const tasksizes &n) {
  sysenv *env = task->sys;
  int64_t nq = 0, total = 0;
  for (int32_t k = 0; k < n.numcon; ++k) {
    int64_t m = 0;
    check(KVR_getnumqconknz64(task, k, &m));
    nq += m > 0;
    total += m;
  }
  if (nq == 0) return;
  auto nnz = zeros<int64_t>(env, nq);
  auto subk = zeros<int32_t>(env, nq);
  // Asks for the counts a second time, so that no array over all constraints is needed. The index
  // at moves only when a constraint has terms, which keeps nnz and subk in step.
  for (int32_t k = 0, at = 0; k < n.numcon; ++k) {
    int64_t m = 0;
    check(KVR_getnumqconknz64(task, k, &m));
    if (m > 0) nnz[static_cast<size_t>(at)] = m, subk[static_cast<size_t>(at++)] = k;
  }
  // Laid out as in writematrixstore: the first subscripts of all constraints, then all second
  // subscripts, with one offset serving both halves and val.
  auto sub = zeros<int32_t>(env, 2 * total);
  auto val = zeros<double>(env, total);
  int64_t off = 0;
  for (size_t q = 0; q < subk.size(); ++q) {
    int64_t got = 0;
    check(KVR_getqconk64(task, subk[q], nnz[q], &got, sub.data() + off, sub.data() + total + off,
                         val.data() + off));
    kovrasys_taskassert(task, kSrc, __LINE__, got == nnz[q]);
    off += got;
  }
  writedense(tar, "Task/data/Q/nnz", kovrawtask_eltint64, 3, 1, nq, nnz.data());
  writedense(tar, "Task/data/Q/subk", kovrawtask_eltint32, 3, 1, nq, subk.data());
  writedense(tar, "Task/data/Q/sub", kovrawtask_eltint32, 4, 2, total, sub.data());
  writedense(tar, "Task/data/Q/val", kovrawtask_eltdouble, 4, 1, total, val.data());
}

// The names, bound keys and bounds of the variables or of the constraints.
void writebounds(kvrtaskt *task, KVR::tarfile::TarWriter &tar, const tasksizes &n, bool vars) {
  sysenv *env = task->sys;
  const int32_t count = vars ? n.numvar : n.numcon;
  const std::string prefix = vars ? "Task/data/var/" : "Task/data/con/";
  if (n.names) {
    if (vars)
      writenames(tar, prefix + "name", count,
                 [&](int64_t j) { return kovranam_getvarname(task, static_cast<int32_t>(j)); },
                 env);
    else
      writenames(tar, prefix + "name", count,
                 [&](int64_t i) { return kovranam_getconname(task, static_cast<int32_t>(i)); },
                 env);
  }
  // Bounds receives all lower bounds and then all upper bounds from a single call. For three
  // variables the lower ones are at 0 to 2 and the upper ones at 3 to 5, which is already the 2 by
  // 3 layout that writedense expects.
  auto keys = zeros<int32_t>(env, count);
  auto bounds = zeros<double>(env, 2 * static_cast<int64_t>(count));
  check((vars ? KVR_getvarboundslice : KVR_getconboundslice)(
      task, 0, count, keys.data(), bounds.data(), bounds.data() + count));
  auto letters = zeros<char>(env, count);
  for (size_t k = 0; k < keys.size(); ++k) letters[k] = boundletter(keys[k]);
  release(keys);
  writedense(tar, prefix + "boundkey", kovrawtask_eltbyte, 3, 1, count, letters.data());
  writedense(tar, prefix + "bound", kovrawtask_eltdouble, 3, 2, count, bounds.data());
}

void writeintvars(kvrtaskt *task, KVR::tarfile::TarWriter &tar, const tasksizes &n) {
  // Spares a walk over all variables when none is an integer variable. The list is then collected
  // from the variable types, and its own length, not this count, goes into the header.
  if (kovradat_getnumintvar(task) < 1) return;
  scratch<int32_t> ints{KVR::IO::envallocator<int32_t>(task->sys)};
  for (int32_t j = 0; j < n.numvar; ++j)
    if (kovradat_getvartype(task, j) == KVR_VAR_TYPE_INT) ints.push_back(j);
  if (!ints.empty())
    writedense(tar, "Task/data/intvar", kovrawtask_eltint32, 3, 1,
               static_cast<int64_t>(ints.size()), ints.data());
}

// Writes the cones as letters, parameters and member lists. The members of all cones are packed
// into one array in cone order, and nummem tells how many belong to each.
void writecones(kvrtaskt *task, KVR::tarfile::TarWriter &tar, const tasksizes &n) {
  sysenv *env = task->sys;
  static const char kLetters[] = "qrexpoz";
  auto letters = zeros<char>(env, n.numcone);
  auto par = zeros<double>(env, n.numcone);
  auto nummem = zeros<int32_t>(env, n.numcone);
  auto members = zeros<int32_t>(env, n.numvar);
  int64_t total = 0;
  bool power = false;
  for (int32_t k = 0; k < n.numcone; ++k) {
    const size_t at = static_cast<size_t>(k);
    int32_t type = 0, m = 0;
    // The member count is read before the members themselves, so the room can be checked before
    // KVR_getcone writes at members + total. The null arguments there are for what this call has
    // already delivered.
    check(KVR_getconeinfo(task, k, &type, &par[at], &m));
    // Each variable is in at most one cone, so numvar members are room for all.
    kovrasys_taskassert(task, kSrc, __LINE__, m >= 0 && total + m <= n.numvar);
    check(KVR_getcone(task, k, nullptr, nullptr, nullptr, members.data() + total));
    nummem[at] = m;
    total += m;
    // The type is the index into the letters, so the string has to follow the order of the cone
    // type constants. A type outside the range goes out as a zero byte.
    letters[at] = type >= KVR_CT_QUAD && type <= KVR_CT_ZERO ? kLetters[type] : '\0';
    // A single power cone is enough to write the parameters of all cones, because conepar is
    // matched to the cones by position. Without one the member is absent.
    power = power || type == KVR_CT_PPOW || type == KVR_CT_DPOW;
  }
  if (n.names)
    writenames(tar, "Task/data/qcone/name", n.numcone,
               [&](int64_t k) { return kovranam_getconename(task, static_cast<int32_t>(k)); },
               env);
  writedense(tar, "Task/data/qcone/conetype", kovrawtask_eltbyte, 3, 1, n.numcone,
             letters.data());
  if (power)
    writedense(tar, "Task/data/qcone/conepar", kovrawtask_eltdouble, 3, 1, n.numcone,
               par.data());
  // A pattern without values: 8 bytes per cone for its index and count, and 4 per member. Two
  // cones with 5 members in all give 16 + 20 = 36 bytes.
  kovrawtask_beginmatrix(tar, "Task/data/qcone/sub",
                         {kovrawtask_kindrows, kovrawtask_eltnone, 3, n.numcone, n.numvar, total,
                          n.numcone},
                         8 * static_cast<uint64_t>(n.numcone) + 4 * static_cast<uint64_t>(total));
  writeiota<int32_t>(tar, n.numcone, env);
  writearray(tar, nummem.data(), n.numcone);
  writearray(tar, members.data(), total);
}

// The weighted sums of barA (constraint entries) or barC (objective entries):
// the pattern member and the alpha member with the terms of each entry.
void writebarcoef(kvrtaskt *task, KVR::tarfile::TarWriter &tar, const tasksizes &n, bool obj) {
  sysenv *env = task->sys;
  int64_t num = 0;
  check(obj ? KVR_getnumbarcnz(task, &num) : KVR_getnumbaranz(task, &num));
  if (num < 1) return;
  auto idx = zeros<int64_t>(env, num);
  int64_t got = 0;
  // The sparsity call returns the indices by which every later call asks for an entry; p only
  // counts through that list.
  check(obj ? KVR_getbarcsparsity(task, num, &got, idx.data())
            : KVR_getbarasparsity(task, num, &got, idx.data()));
  kovrasys_taskassert(task, kSrc, __LINE__, got == num);
  auto pattern = zeros<int32_t>(env, 2 * num);  // rows, then bar variables
  auto terms = zeros<int64_t>(env, num);
  int64_t total = 0;
  for (int64_t p = 0; p < num; ++p) {
    const size_t at = static_cast<size_t>(p);
    // The objective has no row, so the first half of pattern keeps its zeros, which fits the
    // single row its header announces. For constraints both halves are filled.
    if (obj) {
      check(KVR_getbarcidxj(task, idx[at], &pattern[at + static_cast<size_t>(num)]));
      check(KVR_getbarcidxinfo(task, idx[at], &terms[at]));
    } else {
      check(KVR_getbaraidxij(task, idx[at], &pattern[at], &pattern[at + static_cast<size_t>(num)]));
      check(KVR_getbaraidxinfo(task, idx[at], &terms[at]));
    }
    total += terms[at];
  }
  auto matidx = zeros<int64_t>(env, total);
  auto weight = zeros<double>(env, total);
  int64_t off = 0;
  for (int64_t p = 0; p < num; ++p) {
    const size_t at = static_cast<size_t>(p);
    int32_t i = 0, j = 0;
    int64_t len = 0;
    check(obj ? KVR_getbarcidx(task, idx[at], terms[at], &j, &len, matidx.data() + off,
                               weight.data() + off)
              : KVR_getbaraidx(task, idx[at], terms[at], &i, &j, &len, matidx.data() + off,
                               weight.data() + off));
    // The offset moves by the length delivered, while the arrays were sized from the lengths
    // announced earlier. If the two differed, later entries would land in the wrong place.
    kovrasys_taskassert(task, kSrc, __LINE__, len == terms[at]);
    off += len;
  }
  const std::string prefix = obj ? "Task/data/barc/" : "Task/data/bara/";
  kovrawtask_beginmatrix(tar, prefix + "sparsity",
                         {kovrawtask_kindpairs, kovrawtask_eltnone, 3, obj ? 1 : n.numcon,
                          n.numbarvar, num, 0},
                         8 * static_cast<uint64_t>(num));
  writearray(tar, pattern.data(), 2 * num);
  // Entries are the rows here and symmetric matrices the columns. An entry takes 8 bytes of index
  // and 8 of count, and a term 8 of matrix index and 8 of weight, so 2 entries with 5 terms give
  // 16 * 7 = 112 bytes.
  kovrawtask_beginmatrix(tar, prefix + "alpha",
                         {kovrawtask_kindrows, kovrawtask_eltdouble, 4, num, n.numsymmat, total,
                          num},
                         16 * static_cast<uint64_t>(num + total));
  if (obj)
    writearray(tar, idx.data(), num);
  else
    writeiota<int64_t>(tar, num, env);
  writearray(tar, terms.data(), num);
  writearray(tar, matidx.data(), total);
  writearray(tar, weight.data(), total);
}

void writebarvars(kvrtaskt *task, KVR::tarfile::TarWriter &tar, const tasksizes &n) {
  sysenv *env = task->sys;
  auto dim = zeros<int32_t>(env, n.numbarvar);
  for (int32_t j = 0; j < n.numbarvar; ++j)
    check(KVR_getdimbarvarj(task, j, &dim[static_cast<size_t>(j)]));
  writedense(tar, "Task/data/barvar/dim", kovrawtask_eltint32, 3, 1, n.numbarvar, dim.data());
  if (n.names)
    writenames(tar, "Task/data/barvar/name", n.numbarvar,
               [&](int64_t j) { return kovranam_getbarvarname(task, static_cast<int32_t>(j)); },
               env);
  writebarcoef(task, tar, n, false);
  writebarcoef(task, tar, n, true);
}

// Gathers the matrix row by row, appending each row's columns and values at off. Rows without
// nonzeros are kept with a count of 0, so the row list can be 0 to numafe - 1.
void writef(kvrtaskt *task, KVR::tarfile::TarWriter &tar, const tasksizes &n) {
  sysenv *env = task->sys;
  auto rownnz = zeros<int32_t>(env, n.numafe);
  auto col = zeros<int32_t>(env, n.numfnz);
  auto val = zeros<double>(env, n.numfnz);
  int64_t off = 0;
  for (int64_t i = 0; i < n.numafe; ++i) {
    int32_t m = 0;
    check(KVR_getafefrownumnz(task, i, &m));
    // Asserted before the row is fetched, since the getter writes m elements at off into arrays of
    // numfnz elements.
    kovrasys_taskassert(task, kSrc, __LINE__, m >= 0 && off + m <= n.numfnz);
    check(KVR_getafefrow(task, i, &m, col.data() + off, val.data() + off));
    rownnz[static_cast<size_t>(i)] = m;
    off += m;
  }
  kovrasys_taskassert(task, kSrc, __LINE__, off == n.numfnz);
  // 12 bytes for each row (an 8-byte index and a 4-byte count) and 12 for each nonzero (a 4-byte
  // column and an 8-byte value), which is why the two counts can be added first.
  kovrawtask_beginmatrix(tar, "Task/data/F",
                         {kovrawtask_kindrows, kovrawtask_eltdouble, 11, n.numafe, n.numvar,
                          n.numfnz, n.numafe},
                         12 * static_cast<uint64_t>(n.numafe + n.numfnz));
  writeiota<int64_t>(tar, n.numafe, env);
  writearray(tar, rownnz.data(), n.numafe);
  writearray(tar, col.data(), n.numfnz);
  writearray(tar, val.data(), n.numfnz);
}

// Writes the matrix variable part of the affine expressions in three levels: rows, entries in a
// row, and weighted terms in an entry. The statistics give the totals for the output arrays and
// the largest single row for the buffers that are reused.
void writebarf(kvrtaskt *task, KVR::tarfile::TarWriter &tar, const tasksizes &n) {
  sysenv *env = task->sys;
  int64_t rows = 0, entries = 0, terms = 0, maxentries = 0, maxterms = 0;
  check(kovraafe_getbarfstats(task, &rows, &entries, &terms, &maxentries, &maxterms));
  if (entries < 1) return;
  auto afeidx = zeros<int64_t>(env, rows);
  auto rowentries = zeros<int32_t>(env, rows);
  auto barvar = zeros<int32_t>(env, entries);
  auto numterms = zeros<int64_t>(env, entries);
  auto termidx = zeros<int64_t>(env, terms);
  auto weight = zeros<double>(env, terms);
  auto rowstart = zeros<int64_t>(env, maxentries);
  auto rowidx = zeros<int64_t>(env, maxterms);
  auto rowweight = zeros<double>(env, maxterms);
  int64_t r = 0, e = 0, t = 0;
  for (int64_t i = 0; i < n.numafe; ++i) {
    int32_t ne = 0;
    int64_t nt = 0;
    check(KVR_getafebarfrowinfo(task, i, &ne, &nt));
    // Rows without entries are skipped, unlike in writef. That is why afeidx stores the row
    // numbers explicitly and the header's extra is rows, not numafe.
    if (ne < 1) continue;
    kovrasys_taskassert(task, kSrc, __LINE__,
                        r < rows && e + ne <= entries && ne <= maxentries && nt <= maxterms);
    check(KVR_getafebarfrow(task, i, barvar.data() + e, rowstart.data(), numterms.data() + e,
                            rowidx.data(), rowweight.data()));
    for (int32_t k = 0; k < ne; ++k) {
      // The getter says where each entry's terms start within the row, and they need not follow
      // each other. Copying entry by entry packs them in entry order: starts 3, 0 with lengths 2,
      // 3 copy places 3 and 4 first and then 0 to 2. The file can then do without the starts.
      const int64_t from = rowstart[static_cast<size_t>(k)];
      const int64_t len = numterms[static_cast<size_t>(e + k)];
      kovrasys_taskassert(task, kSrc, __LINE__, from >= 0 && from + len <= nt && t + len <= terms);
      std::copy_n(rowidx.data() + from, len, termidx.data() + t);
      std::copy_n(rowweight.data() + from, len, weight.data() + t);
      t += len;
    }
    afeidx[static_cast<size_t>(r)] = i;
    rowentries[static_cast<size_t>(r++)] = ne;
    e += ne;
  }
  // All three levels must come out at the totals used for the arrays and for the header below.
  kovrasys_taskassert(task, kSrc, __LINE__, r == rows && e == entries && t == terms);
  kovrawtask_beginmatrix(tar, "Task/data/barf/numterms",
                         {kovrawtask_kindrows, kovrawtask_eltint64, 11, n.numafe, n.numbarvar,
                          entries, rows},
                         12 * static_cast<uint64_t>(rows + entries));
  writearray(tar, afeidx.data(), rows);
  writearray(tar, rowentries.data(), rows);
  writearray(tar, barvar.data(), entries);
  writearray(tar, numterms.data(), entries);
  writedense(tar, "Task/data/barf/termidx", kovrawtask_eltint64, 4, 1, terms, termidx.data());
  writedense(tar, "Task/data/barf/termweight", kovrawtask_eltdouble, 4, 1, terms, weight.data());
}

// The vector g is written for every task with affine expressions, even when it is all zeros, while
// F needs nonzeros and barf needs matrix variables. It is released before writebarf, which
// allocates many arrays of its own.
void writeafes(kvrtaskt *task, KVR::tarfile::TarWriter &tar, const tasksizes &n) {
  if (n.numfnz >= 1 && n.numvar >= 1) writef(task, tar, n);
  auto g = zeros<double>(task->sys, n.numafe);
  check(KVR_getafegslice(task, 0, n.numafe, g.data()));
  writedense(tar, "Task/data/g", kovrawtask_eltdouble, 4, 1, n.numafe, g.data());
  release(g);
  if (n.numbarvar >= 1) writebarf(task, tar, n);
}

void writedomains(kvrtaskt *task, KVR::tarfile::TarWriter &tar, const tasksizes &n) {
  sysenv *env = task->sys;
  static const char kLetters[] = "R0+-qrexpogGV";
  int64_t numints = 0, numreals = 0;
  // The first call only asks for the lengths of the two parameter lists; the second fills them
  // together with the types.
  kovradomain_getparamsizes(task, nullptr, &numints, &numreals);
  auto types = zeros<int32_t>(env, n.numdomain);
  auto ints = zeros<int64_t>(env, numints);
  auto reals = zeros<double>(env, numreals);
  kovradomain_getparams(task, types.data(), ints.data(), reals.data());
  auto letters = zeros<char>(env, n.numdomain);
  bool named = false;
  for (int64_t d = 0; d < n.numdomain; ++d) {
    const int32_t type = types[static_cast<size_t>(d)];
    // Asserted because the type is used as an index into the letters on the next step. A new
    // domain type needs its letter at the matching place in kLetters and a wider range here.
    kovrasys_taskassert(task, kSrc, __LINE__,
                        type >= KVR_DOMAIN_R && type <= KVR_DOMAIN_SVEC_PSD_CONE);
    letters[static_cast<size_t>(d)] = kLetters[type];
    // One domain with a name is enough to write the name member, and it then has a line for every
    // domain. If all names are empty, the member is left out.
    named = named || *kovranam_getdomainname(task, d);
  }
  writedense(tar, "Task/data/domain/types", kovrawtask_eltbyte, 4, 1, n.numdomain,
             letters.data());
  if (numints > 0)
    writedense(tar, "Task/data/domain/i64data", kovrawtask_eltint64, 4, 1, numints, ints.data());
  if (numreals > 0)
    writedense(tar, "Task/data/domain/doubledata", kovrawtask_eltdouble, 4, 1, numreals,
               reals.data());
  if (n.names && named)
    writenames(tar, "Task/data/domain/name", n.numdomain,
               [&](int64_t d) { return kovranam_getdomainname(task, d); }, env);
}

// A single getter call fills five flat lists, each item's part following the one before. The
// counts in termcount and termsize are written along with them, since the lists themselves carry
// no separators. The array b has the same length as afeidx.
void writedjcs(kvrtaskt *task, KVR::tarfile::TarWriter &tar, const tasksizes &n) {
  sysenv *env = task->sys;
  const int64_t numterms = kovradjc_getnumtermtot(task), numdoms = kovradjc_getnumdomaintot(task),
                numafes = kovradjc_getnumafetot(task);
  auto termcount = zeros<int64_t>(env, n.numdjc), termsize = zeros<int64_t>(env, numterms);
  auto domidx = zeros<int64_t>(env, numdoms), afeidx = zeros<int64_t>(env, numafes);
  auto b = zeros<double>(env, numafes);
  check(KVR_getdjcs(task, domidx.data(), afeidx.data(), b.data(), termsize.data(),
                    termcount.data()));
  writedense(tar, "Task/data/djc/numterm", kovrawtask_eltint64, 4, 1, n.numdjc, termcount.data());
  writedense(tar, "Task/data/djc/termsizelist", kovrawtask_eltint64, 4, 1, numterms,
             termsize.data());
  writedense(tar, "Task/data/djc/domlist", kovrawtask_eltint64, 4, 1, numdoms, domidx.data());
  writedense(tar, "Task/data/djc/afeidxlist", kovrawtask_eltint64, 4, 1, numafes, afeidx.data());
  writedense(tar, "Task/data/djc/b", kovrawtask_eltdouble, 4, 1, numafes, b.data());
  if (n.names)
    writenames(tar, "Task/data/djc/name", n.numdjc,
               [&](int64_t i) { return kovranam_getdjcname(task, i); }, env);
}

// The lists of all affine conic constraints are joined end to end, with afeidx and b of equal
// length. The file holds no length per constraint, only the domain index of each.
void writeaccs(kvrtaskt *task, KVR::tarfile::TarWriter &tar, const tasksizes &n) {
  sysenv *env = task->sys;
  const int64_t total = kovraacc_getntot(task);
  auto domidx = zeros<int64_t>(env, n.numacc), afeidx = zeros<int64_t>(env, total);
  auto b = zeros<double>(env, total);
  check(KVR_getaccs(task, domidx.data(), afeidx.data(), b.data()));
  writedense(tar, "Task/data/acc/domains", kovrawtask_eltint64, 4, 1, n.numacc, domidx.data());
  writedense(tar, "Task/data/acc/afeidxlist", kovrawtask_eltint64, 4, 1, total, afeidx.data());
  writedense(tar, "Task/data/acc/b", kovrawtask_eltdouble, 4, 1, total, b.data());
  if (n.names)
    writenames(tar, "Task/data/acc/name", n.numacc,
               [&](int64_t i) { return kovranam_getaccname(task, i); }, env);
}

// The problem-data members, group by group in file order.
void writedata(kvrtaskt *task, KVR::tarfile::TarWriter &tar, const tasksizes &n) {
  // The conditions keep empty groups out of the archive, and the writers behind them count on at
  // least one item. The objective and the quadratic constraints are called without a condition
  // because they test for content themselves.
  if (n.numsymmat >= 1) writematrixstore(task, tar, n);
  if (n.numcon >= 1 && n.numvar >= 1 && n.numanz >= 1) writea(task, tar, n);
  writeobjective(task, tar, n);
  writeqcon(task, tar, n);
  if (n.numvar >= 1) writebounds(task, tar, n, true);
  if (n.numcon >= 1) writebounds(task, tar, n, false);
  if (n.numvar >= 1) writeintvars(task, tar, n);
  if (n.numcone >= 1) writecones(task, tar, n);
  if (n.numbarvar >= 1) writebarvars(task, tar, n);
  if (n.numafe >= 1) writeafes(task, tar, n);
  if (n.numdomain >= 1) writedomains(task, tar, n);
  if (n.numdjc >= 1) writedjcs(task, tar, n);
  if (n.numacc >= 1) writeaccs(task, tar, n);
}

// Every integer parameter, with the symbolic name of its value where it has
// one, then every double parameter by its bit pattern and in exponent form.
void writeparameters(kvrtaskt *task, KVR::tarfile::TarWriter &tar) {
  KVR::IO::envstring text{KVR::IO::envallocator<char>(task->sys)};
  auto out = std::back_inserter(text);
  for (int32_t k = 0; k < KOVRAPARAM_NUMINT; ++k) {
    int32_t value = 0;
    check(KVR_getintparam(task, k, &value));
    const char *name = nullptr, *prefix = nullptr, *symbol = nullptr;
    constnames_iparamsymbol(k, value, &name, &prefix, &symbol);
    kovrasys_taskassert(task, kSrc, __LINE__, name != nullptr);
    // Both parts are needed to print a symbolic value. Otherwise the plain number is written, so a
    // value the table does not know is still kept.
    if (prefix && symbol)
      fmt::format_to(out, "{}={}{}\n", name, prefix, symbol);
    else
      fmt::format_to(out, "{}={}\n", name, value);
  }
  kovrawtask_addtext(tar, "Task/parameter/iparam", text);
  // The iterator out still refers to text, so the cleared string can be filled again for the
  // second member.
  text.clear();
  for (int32_t k = 0; k < KOVRAPARAM_NUMDOU; ++k) {
    double value = 0.0;
    check(KVR_getdouparam(task, k, &value));
    const char *name = constnames_dparamtostr(k);
    kovrasys_taskassert(task, kSrc, __LINE__, name != nullptr);
    uint64_t bits = 0;
    // Copying the bytes gives the exact value whatever the decimal form rounds away: 1.0 is
    // written as [3ff0000000000000]. A memcpy is the well-defined way to read a double's bits.
    std::memcpy(&bits, &value, sizeof bits);
    fmt::format_to(out, "{}=[{:016x}] {:e}\n", name, bits, value);
  }
  kovrawtask_addtext(tar, "Task/parameter/dparam", text);
}

// The code of a failed write: one the stream lost goes back unreported, for
// the caller to name the file; anything else is reported here.
KVRrescode_enum writefailure(kvrtaskt *task) {
  try {
    // Rethrows the exception being handled so that one function can sort the types for several
    // callers. It may therefore be called only from inside a catch block; with no active
    // exception, throw; ends the program.
    throw;
  } catch (const KVR::IO::OutputError &) {
    return KVR_RES_ERR_FILE_WRITE;
  } catch (const KVR::tarfile::TarIOError &) {
    return KVR_RES_ERR_FILE_WRITE;
  } catch (const KVR::tarfile::TarEntryIncomplete &) {
    // A member's padding that did not all go out.
    return KVR_RES_ERR_FILE_WRITE;
  } catch (...) {
    // Codes thrown by check arrive here as well, so the caller gets the code of this report and
    // not the getter's own.
    return rescode_report_err_unknown(kSrc, __LINE__, task);
  }
}

}  // namespace

void kovrawtask_writetask(kvrtaskt *task, KVR::IO::AbstractWriter &writer) {
  KVR::tarfile::TarWriter tar(&writer);
  const tasksizes n(task);
  kovrawtask_writeinfo(task, tar);
  // A task that has no items gets no problem-data members at all, yet its sizes and parameters are
  // still written.
  if (n.numcon > 0 || n.numvar > 0 || n.numcone > 0 || n.numbarvar > 0 || n.numafe > 0 ||
      n.numdomain > 0 || n.numacc > 0 || n.numdjc > 0 || n.numsymmat > 0)
    writedata(task, tar, n);
  kovrawtask_writesolutions(task, tar);
  writeparameters(task, tar);
  // The tar is closed before the flush, so that the last bytes it produces are pushed out too.
  // Callers that pass their own writer need no flush of their own for this.
  tar.close();
  writer.flush();
}

// For a caller that supplies the stream: no exception leaves this function. A lost stream comes
// back as KVR_RES_ERR_FILE_WRITE without a report, because no file name is known here.
KVRrescode_enum kovrawtask_writedata(kvrtaskt *task, KVR::IO::AbstractWriter &writer) {
  try {
    kovrawtask_writetask(task, writer);
  } catch (...) {
    return writefailure(task);
  }
  return KVR_RES_OK;
}

KVRrescode_enum KVR_writetask(kvrtask_t task, const char *filename) {
  // Returned without a report, since there is no task to report on.
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!filename || !*filename)
    return rescode_report_err_invalid_file_name(kSrc, __LINE__, task, filename ? filename : "");
  int32_t error = 0;
  // Failure to open shows as a null pointer instead of an exception, and error tells lack of
  // memory (1) from other causes. This happens before the try block, so both cases are reported
  // here with their own codes.
  KVR::IO::FileWriter *file = fdio_newfilewriter(task->sys, &error, filename, 0, 0);
  if (!file)
    return error == 1 ? rescode_report_err_space(kSrc, __LINE__, task)
                      : rescode_report_err_file_open(kSrc, __LINE__, task, filename);
  KVR::IO::StreamChain chain;
  chain.add(file);
  KVRrescode_enum r = KVR_RES_OK;
  try {
    // Only gzip and zstd are passed on from the parameter; any other setting writes the file
    // uncompressed instead of failing.
    const int32_t compress = kovraparam_getintvalue(task, KVR_IPAR_WRITE_COMPRESSION);
    KVR::IO::AbstractWriter *target = zio_compressing(
        task->sys, chain, file,
        compress == KVR_COMPRESS_GZIP || compress == KVR_COMPRESS_ZSTD ? compress
                                                                      : KVR_COMPRESS_NONE);
    // The buffer sits above the compressor, so the many small header and array writes reach it in
    // blocks of up to 64 KiB.
    target = chain.add(KVR::IO::make<KVR::IO::BufferedWriter>(task->sys, target, 65536));
    kovrawtask_writetask(task, *target);
    // The compressor's trailer and the last buffered bytes must reach the file.
    chain.closewriters();
  } catch (...) {
    r = writefailure(task);
  }
  // The one place where a lost stream is reported with its file name. Other codes have been
  // reported in writefailure already and pass through unchanged, so no failure is reported twice.
  if (r == KVR_RES_ERR_FILE_WRITE) r = rescode_report_err_file_write(kSrc, __LINE__, task, filename);
  return r;
}

// ---------------------------------------------------------------- file entry

KVRrescode_enum KVR_writetasksolverresult_file(kvrtask_t task, const char *filename,
                                               int32_t compress) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!filename || !*filename)
    return rescode_report_err_invalid_file_name(kSrc, __LINE__, task, filename ? filename : "");
  try {
    KVR::IO::StreamChain chain;
    KVR::IO::AbstractWriter *target =
        chain.add(KVR::IO::make<KVR::IO::FileWriter>(task->sys, task->sys, filename, false));
    // The caller's compress value goes on as it is, whereas KVR_writetask first narrows its
    // parameter to known kinds.
    target = zio_compressing(task->sys, chain, target, compress);
    target = chain.add(KVR::IO::make<KVR::IO::BufferedWriter>(task->sys, target, 65536));
    kovrawtask_writesolverresult(task, *target);
    // Closed inside the try block, so that an error in the last buffered bytes still comes back as
    // a failed write and not as success.
    chain.closewriters();
  } catch (KVRrescode_enum) {
    // The failing operation has reported its own code.
    return rescode_report_err_unknown(kSrc, __LINE__, task);
  } catch (const KVR::IO::FileOpenError &) {
    return rescode_report_err_file_open(kSrc, __LINE__, task, filename);
  } catch (const KVR::IO::OutputError &) {
    return rescode_report_err_file_write(kSrc, __LINE__, task, filename);
  } catch (const KVR::tarfile::TarIOError &) {
    return rescode_report_err_file_write(kSrc, __LINE__, task, filename);
  } catch (...) {
    return rescode_report_err_unknown(kSrc, __LINE__, task);
  }
  return KVR_RES_OK;
}
