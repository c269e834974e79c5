/*
 * Saves a task's solutions, item names and information items to a binary archive of named, typed
 * entries, and loads them back. Writing streams the entries in a fixed order; reading walks them
 * in that order, checks version, dimensions and patterns against the task, and gathers everything
 * in temporary blocks. The task's solutions are replaced only once the archive has been read to
 * its end, so an error met while reading leaves them as they were. Failures inside travel as
 * exceptions, and the two file drivers turn them into response codes.
 */
#include "api/kovrabtf.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/constnames.h"
#include "api/kovra.h"
#include "api/kovraacc.h"
#include "api/kovraparam.h"
#include "api/rescode.h"
#include "cpub/fdio.h"
#include "cpub/tarfile.h"
#include "cpub/zio.h"

static const char *const kSrc = "src/api/kovrabtf";

namespace KVR::btf {

namespace {

template <typename T>
using scratch = std::vector<T, IO::envallocator<T>>;

// The position in this table is the status code: the writer indexes it by the code and readstatus
// returns the index of the matching text. Reordering or inserting in the middle would change what
// existing files mean. The same holds for the solution status names below.
const char *const kProStaNames[] = {"UNKNOWN",
                                    "PRIM_AND_DUAL_FEAS",
                                    "PRIM_FEAS",
                                    "DUAL_FEAS",
                                    "PRIM_INFEAS",
                                    "DUAL_INFEAS",
                                    "PRIM_AND_DUAL_INFEAS",
                                    "ILL_POSED",
                                    "PRIM_INFEAS_OR_UNBOUNDED"};
const char *const kSolStaNames[] = {"UNKNOWN",
                                    "OPTIMAL",
                                    "PRIM_FEAS",
                                    "DUAL_FEAS",
                                    "PRIM_AND_DUAL_FEAS",
                                    "PRIM_INFEAS_CER",
                                    "DUAL_INFEAS_CER",
                                    "PRIM_ILLPOSED_CER",
                                    "DUAL_ILLPOSED_CER",
                                    "INTEGER_OPTIMAL"};
// These two must equal the lengths of the tables above. They bound both the lookup when writing
// and the search when reading, so a new name without a new count is never found.
constexpr int32_t kNumProSta = 9;
constexpr int32_t kNumSolSta = 10;
const char kKeyChars[] = "?bslux*";  // indexed by status key
// Indexed by the solution number, like defined and blocks further down, so the three solution
// constants have to stay 0, 1 and 2 in this order.
const char *const kBlockNames[] = {"sol/interior", "sol/basic", "sol/integer"};

// Turns a failed response code into an exception that carries the code itself; kovrabtf_caughtcode
// later returns that code unchanged.
void check(KVRrescode_enum r) {
  if (r != KVR_RES_OK) throw r;
}

// A key outside the table becomes '?', which charkey reads back as unknown, so an odd key cannot
// index past the characters.
char keychar(int32_t key) { return key >= 0 && key <= KVR_SK_INF ? kKeyChars[key] : '?'; }

int32_t charkey(unsigned char c) {
  // The zero byte needs its own test, because strchr would find the string's terminator and yield
  // 7, which is no key. The search starts after '?', so that character and any foreign one give a
  // null pointer and end as unknown; 's' is found at offset 2 and gives key 2.
  const char *p = c ? std::strchr(kKeyChars + 1, c) : nullptr;
  return p ? static_cast<int32_t>(p - kKeyChars) : KVR_SK_UNK;
}

// ---------------------------------------------------------------- writing

void writekeys(baio::Writer &archive, const std::string &name, const int32_t *keys, int32_t n,
               sysenv *env) {
  // One character per item, gathered first so that the archive gets the whole array in a single
  // write.
  scratch<char> chars(static_cast<size_t>(n), IO::envallocator<char>(env));
  for (int32_t k = 0; k < n; ++k) chars[k] = keychar(keys[k]);
  archive.beginentry(name, "[B");
  archive.write(chars.data(), chars.size());
}

// One name entry ("[I[B") of the names of count items.
template <typename Index, typename Getter>
void writenames(baio::Writer &archive, const char *entry, Index count, Getter get, sysenv *env) {
  // The lengths precede the text in the entry, so all names are collected before anything is
  // written. No separators are stored: names "x", null and "yz" give the lengths 1, 0, 2 and the
  // text "xyz".
  scratch<uint32_t> lengths(static_cast<size_t>(count), IO::envallocator<uint32_t>(env));
  IO::envstring text{IO::envallocator<char>(env)};
  for (Index i = 0; i < count; ++i) {
    const char *name = get(i);
    std::string_view s(name ? name : "");
    lengths[static_cast<size_t>(i)] = static_cast<uint32_t>(s.size());
    text.append(s);
  }
  archive.beginentry(entry, "[I[B");
  archive.write(lengths.data(), lengths.size());
  archive.writestring(text);
}

// One information entry: names without prefix, then the values.
template <typename T, typename Namer, typename Value>
void writeinfo(baio::Writer &archive, const char *entry, const char *signature, int32_t count,
               Namer name, Value value, sysenv *env) {
  // Laid out like a name entry but with one-byte lengths, followed by one value per name in the
  // same order. readinfo relies on that pairing to match a value to its item.
  scratch<uint8_t> lengths(static_cast<size_t>(count), IO::envallocator<uint8_t>(env));
  scratch<T> values(static_cast<size_t>(count), IO::envallocator<T>(env));
  IO::envstring text{IO::envallocator<char>(env)};
  for (int32_t i = 0; i < count; ++i) {
    const char *s = name(i);
    std::string_view v(s ? s : "");
    lengths[static_cast<size_t>(i)] = static_cast<uint8_t>(v.size());
    text.append(v);
    values[static_cast<size_t>(i)] = value(i);
  }
  archive.beginentry(entry, signature);
  archive.write(lengths.data(), lengths.size());
  archive.writestring(text);
  archive.write(values.data(), values.size());
}

}  // namespace

// Writes the shared patterns first and then one block for each defined solution. Which entries a
// block gets depends on its solution status and on the task's dimensions, and readblock tests for
// them in this same order, so a reordering here has to be repeated there.
void writesolutions(kvrtaskt *task, baio::Writer &archive) {
  sysenv *env = task->sys;
  const int32_t numvar = kovradat_getnumvar(task), numcon = kovradat_getnumcon(task);
  const int32_t numcone = kovradat_getnumcone(task), numbarvar = kovradat_getnumbarvar(task);
  const int64_t numacc = kovraacc_getnumacc(task), acctotal = kovraacc_getntot(task);

  // The stored length of each semidefinite variable. The values of all of them are later written
  // as one array of bartotal numbers, and the pattern is what lets a reader check how that array
  // is cut up.
  scratch<uint64_t> barpattern(static_cast<size_t>(numbarvar), IO::envallocator<uint64_t>(env));
  int64_t bartotal = 0;
  for (int32_t j = 0; j < numbarvar; ++j) {
    barpattern[j] = kovradat_getbarvarlen(task, j);
    bartotal += static_cast<int64_t>(barpattern[j]);
  }
  scratch<uint64_t> accpattern(static_cast<size_t>(numacc), IO::envallocator<uint64_t>(env));
  for (int64_t i = 0; i < numacc; ++i)
    accpattern[i] = static_cast<uint64_t>(kovraacc_getdim(task, i));

  // All three solutions are asked about before the first entry goes out, so a failing query throws
  // while this function has written nothing yet.
  int32_t defined[3] = {0, 0, 0};
  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG})
    check(KVR_solutiondef(task, w, &defined[w]));

  // Written once, ahead of the blocks, and left out when there are no such items; the reader then
  // goes on without a pattern.
  if (numbarvar > 0) {
    archive.beginentry("barvar/pattern", "[L");
    archive.write(barpattern.data(), barpattern.size());
  }
  if (numacc > 0) {
    archive.beginentry("acc/pattern", "[L");
    archive.write(accpattern.data(), accpattern.size());
  }

  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG}) {
    if (!defined[w]) continue;
    const bool integer = w == KVR_SOL_ITG;
    auto ints = [&](int32_t n) {
      return scratch<int32_t>(static_cast<size_t>(n), IO::envallocator<int32_t>(env));
    };
    auto reals = [&](int64_t n) {
      return scratch<double>(static_cast<size_t>(n), IO::envallocator<double>(env));
    };
    // The arrays are made anew for each solution and start at zero, so parts that are not fetched
    // for the integer solution hold zeros, not values of the block before.
    scratch<int32_t> skc = ints(numcon), skx = ints(numvar), skn = ints(numcone);
    scratch<double> xc = reals(numcon), xx = reals(numvar), y = reals(numcon), slc = reals(numcon),
                    suc = reals(numcon), slx = reals(numvar), sux = reals(numvar),
                    snx = reals(numvar), doty = reals(acctotal);
    int32_t prosta = 0, solsta = 0;
    // The integer solution has no dual side, so null pointers are passed for the dual arrays and
    // only keys and primal values are fetched.
    check(KVR_getsolutionnew(task, w, &prosta, &solsta, skc.data(), skx.data(), skn.data(),
                             xc.data(), xx.data(), integer ? nullptr : y.data(),
                             integer ? nullptr : slc.data(), integer ? nullptr : suc.data(),
                             integer ? nullptr : slx.data(), integer ? nullptr : sux.data(),
                             integer ? nullptr : snx.data(), integer ? nullptr : doty.data()));

    // A certificate of primal infeasibility consists of dual values only, so the block then has
    // neither a primal objective nor primal arrays. The next flag mirrors this for dual
    // infeasibility and also drops the dual side of the integer solution.
    const bool primal =
        solsta != KVR_SOL_STA_PRIM_INFEAS_CER && solsta != KVR_SOL_STA_PRIM_ILLPOSED_CER;
    const bool dual = !integer && solsta != KVR_SOL_STA_DUAL_INFEAS_CER &&
                      solsta != KVR_SOL_STA_DUAL_ILLPOSED_CER &&
                      solsta != KVR_SOL_STA_INTEGER_OPTIMAL;
    // Only the interior solution holds semidefinite values.
    const bool bars = numbarvar > 0 && w == KVR_SOL_ITR;
    const std::string block = kBlockNames[w];

    // The block's own entry holds the two status names as text. An entry with exactly this name is
    // how the reader recognises the start of a block.
    archive.beginentry(block, "[B[B");
    archive.writestring(prosta >= 0 && prosta < kNumProSta ? kProStaNames[prosta] : "");
    archive.writestring(solsta >= 0 && solsta < kNumSolSta ? kSolStaNames[solsta] : "");
    if (primal) {
      double v = 0;
      check(KVR_getprimalobj(task, w, &v));
      archive.beginentry(block + "/pobj", "d");
      archive.writescalar(v);
    }
    if (dual) {
      double v = 0;
      check(KVR_getdualobj(task, w, &v));
      archive.beginentry(block + "/dobj", "d");
      archive.writescalar(v);
    }
    writekeys(archive, block + "/var/sta", skx.data(), numvar, env);
    if (primal) {
      archive.beginentry(block + "/var/primal", "[d");
      archive.write(xx.data(), xx.size());
    }
    if (dual) {
      // The third array exists only when the task has cones. The reader learns from the signature
      // whether two or three arrays follow.
      archive.beginentry(block + "/var/dual", numcone > 0 ? "[d[d[d" : "[d[d");
      archive.write(slx.data(), slx.size());
      archive.write(sux.data(), sux.size());
      if (numcone > 0) archive.write(snx.data(), snx.size());
    }
    if (bars && (primal || dual)) {
      // One buffer serves both sides: the primal values are already in the archive when the dual
      // ones overwrite them.
      scratch<double> values = reals(bartotal);
      if (primal) {
        check(KVR_getbarxslice(task, w, 0, numbarvar, bartotal, values.data()));
        archive.beginentry(block + "/barvar/primal", "[d");
        archive.write(values.data(), values.size());
      }
      if (dual) {
        check(KVR_getbarsslice(task, w, 0, numbarvar, bartotal, values.data()));
        archive.beginentry(block + "/barvar/dual", "[d");
        archive.write(values.data(), values.size());
      }
    }
    // Without constraints the whole group is left out, and the reader looks for the primal and
    // dual entries only after it has found the keys.
    if (numcon > 0) {
      writekeys(archive, block + "/con/sta", skc.data(), numcon, env);
      if (primal) {
        archive.beginentry(block + "/con/primal", "[d");
        archive.write(xc.data(), xc.size());
      }
      if (dual) {
        archive.beginentry(block + "/con/dual", "[d[d[d");
        archive.write(y.data(), y.size());
        archive.write(slc.data(), slc.size());
        archive.write(suc.data(), suc.size());
      }
    }
    if (numcone > 0) writekeys(archive, block + "/cone/sta", skn.data(), numcone, env);
    if (numacc > 0) {
      archive.beginentry(block + "/acc/dual", "[d");
      // The entry is present for every solution once the task has affine conic constraints, but
      // for the integer solution its array has length zero.
      archive.write(doty.data(), integer ? 0 : doty.size());
    }
  }
}

// Writes the complete archive: marker, version, dimensions, solutions, names and information
// items. The reader insists on the order of everything up to the solutions; names and information
// items may be mixed after them.
void writefile(kvrtaskt *task, baio::Writer &archive) {
  sysenv *env = task->sys;
  const int32_t numvar = kovradat_getnumvar(task), numcon = kovradat_getnumcon(task);
  const int32_t numcone = kovradat_getnumcone(task), numbarvar = kovradat_getnumbarvar(task);
  const int64_t numacc = kovraacc_getnumacc(task);
  int32_t major = 0, minor = 0, revision = 0;
  check(KVR_getversion(&major, &minor, &revision));

  archive.beginentry("KVRSOLN", "[B");
  archive.writestring(fmt::format("Written by KOVRA {}.{}.{}\n", major, minor, revision));
  archive.beginentry("version", "III");
  // Three separate scalars in one entry, matching the signature "III"; the reader compares the
  // first two with its own version.
  for (int32_t v : {major, minor, revision}) archive.writescalar(static_cast<uint32_t>(v));
  archive.beginentry("numvar", "I");
  archive.writescalar(static_cast<uint32_t>(numvar));
  archive.beginentry("numbarvar", "I");
  archive.writescalar(static_cast<uint32_t>(numbarvar));
  archive.beginentry("numcon", "I");
  archive.writescalar(static_cast<uint32_t>(numcon));
  archive.beginentry("numcone", "I");
  archive.writescalar(static_cast<uint32_t>(numcone));
  archive.beginentry("numacc", "L");
  archive.writescalar(static_cast<uint64_t>(numacc));

  // The blocks must come before names and information items, because the reader stops looking for
  // blocks at the first entry that is not one.
  writesolutions(task, archive);

  // Unnamed items keep their place with length zero, so the number of lengths equals the item
  // count written above.
  writenames(
      archive, "name/var", numvar, [&](int32_t j) { return kovranam_getvarname(task, j); }, env);
  writenames(
      archive, "name/barvar", numbarvar, [&](int32_t j) { return kovranam_getbarvarname(task, j); },
      env);
  writenames(
      archive, "name/con", numcon, [&](int32_t i) { return kovranam_getconname(task, i); }, env);
  writenames(
      archive, "name/cone", numcone, [&](int32_t k) { return kovranam_getconename(task, k); }, env);
  writenames(
      archive, "name/acc", numacc, [&](int64_t i) { return kovranam_getaccname(task, i); }, env);
  const char *taskname = kovranam_gettaskname(task), *objname = kovranam_getobjname(task);
  archive.beginentry("name/problem", "[B");
  archive.writestring(taskname ? taskname : "");
  archive.beginentry("name/objective", "[B");
  archive.writestring(objname ? objname : "");

  writeinfo<double>(
      archive, "inf/f64", "[B[B[d", KOVRAINFO_NUMDINF, constnames_dinfitemtostr,
      [&](int32_t i) { return kovrainfo_getdinf(task, i); }, env);
  writeinfo<int32_t>(
      archive, "inf/i32", "[B[B[i", KOVRAINFO_NUMIINF, constnames_iinfitemtostr,
      [&](int32_t i) { return kovrainfo_getiinf(task, i); }, env);
  writeinfo<int64_t>(
      archive, "inf/i64", "[B[B[l", KOVRAINFO_NUMLIINF, constnames_liinfitemtostr,
      [&](int32_t i) { return kovrainfo_getliinf(task, i); }, env);
}

}  // namespace KVR::btf

void kovrabtf_writesolution(kvrtaskt *task, KVR::IO::AbstractWriter *writer) {
  KVR::baio::Writer archive(writer);
  KVR::btf::writefile(task, archive);
  // Ends the archive only. The stream beneath belongs to the caller, which flushes and closes it
  // afterwards.
  archive.close();
}

// Translates the exception being handled into a response code, so that callers need just one
// catch-all clause. It may be called only from inside a catch handler: the bare throw has nothing
// to rethrow elsewhere and would end the program.
KVRrescode_enum kovrabtf_caughtcode(kvrtaskt *task, const char *file, int32_t line) {
  try {
    throw;
  } catch (KVRrescode_enum code) {
    // Code thrown by check or by a nested call; it is passed on without a second report.
    return code;
  } catch (const std::bad_alloc &) {
    return rescode_report_err_space(kSrc, __LINE__, task);
  } catch (const KVR::IO::Error &e) {
    // Reports the place where the stream error was raised, not the place where it was caught.
    return rescode_report_err_unknown(e.file, e.line, task);
  } catch (...) {
    return rescode_report_err_unknown(file, line, task);
  }
}

// The reading counterpart of the function above, with the same need to run inside a handler.
// Handlers are tried from top to bottom, so open failures and version mismatches have to stay
// ahead of the general stream error, which would report them as an invalid file if it matched
// first.
KVRrescode_enum kovrabtf_caughtreadcode(kvrtaskt *task, const char *file, int32_t line) {
  try {
    throw;
  } catch (const KVR::IO::FileOpenError &e) {
    return rescode_report_err_unknown(e.file, e.line, task);
  } catch (const KVR::btf::VersionMismatchError &e) {
    return rescode_report_err_task_incompatible(e.file, e.line, task);
  } catch (const KVR::IO::Error &e) {
    // A damaged or cut archive, or a compressed stream that breaks off.
    return rescode_report_err_task_invalid(e.file, e.line, task);
  } catch (const KVR::IO::GZipError &) {
    return rescode_report_err_task_invalid(file, line, task);
  } catch (const KVR::IO::ZSTDError &) {
    return rescode_report_err_task_invalid(file, line, task);
  } catch (const KVR::tarfile::TarEntryIncomplete &) {
    return rescode_report_err_task_invalid(file, line, task);
  } catch (...) {
    // The exception is still the current one here, so the other function can rethrow it once more
    // and sort it out.
    return kovrabtf_caughtcode(task, file, line);  // response codes, out of space, the rest
  }
}

KVRrescode_enum KVR_writebsolution(kvrtask_t task, const char *filename, int32_t compress) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!filename || !*filename)
    return rescode_report_err_invalid_file_name(kSrc, __LINE__, task, filename ? filename : "");
  // The lambda captures nothing, which is what lets it convert to the plain function pointer the
  // driver takes.
  return kovrabtf_writefile(task, filename, compress,
                            [](kvrtaskt *t, KVR::IO::AbstractWriter &w) { kovrabtf_writesolution(t, &w); });
}

// Opens the file, stacks compression and a buffer on it and lets body write the content.
// Exceptions from body or from the stream layers end here as a response code, so callers need no
// handler of their own.
KVRrescode_enum kovrabtf_writefile(kvrtaskt *task, const char *filename, int32_t compress,
                                   void (*body)(kvrtaskt *, KVR::IO::AbstractWriter &)) {
  int32_t error = 0;
  // A null result leaves its reason in error: 1 stands for lack of memory, and everything else is
  // reported as a failure to open the file.
  KVR::IO::FileWriter *file = fdio_newfilewriter(task->sys, &error, filename, 0, 0);
  if (!file)
    return error == 1 ? rescode_report_err_space(kSrc, __LINE__, task)
                      : rescode_report_err_file_open(kSrc, __LINE__, task, filename);
  KVR::IO::StreamChain chain;
  chain.add(file);
  try {
    KVR::IO::AbstractWriter *target = zio_compressing(task->sys, chain, file, compress);
    // The buffer sits on top of the compressor, so the many small writes of scalars and entry
    // headers reach it in larger pieces.
    target = chain.add(KVR::IO::make<KVR::IO::BufferedWriter>(task->sys, target, 65536));
    body(task, *target);
    // Closing stays inside the try block because data still held in the layers is written only
    // now; a failure at this point has to become a response code as well.
    chain.closewriters();
  } catch (...) {
    return kovrabtf_caughtcode(task, kSrc, __LINE__);
  }
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- reading

namespace KVR::btf {

namespace {

// Being a macro, it records the line of the check that failed, which ends up in the report made
// from the exception.
#define KOVRABTF_REQUIRE(cond) \
  if (!(cond)) throw FormatError(kSrc, __LINE__)

std::string where(int line) { return fmt::format("{}:{}", kSrc, line); }

// Moves to the next entry (which does nothing while no value of the current
// one was opened) and tells whether it is named `name`.
bool at(baio::Reader &a, std::string_view name) {
  // Since an unopened entry stays current, several names can be tried in turn against the same
  // entry. This is how optional entries work: a failed test consumes nothing, and the next test
  // sees the same entry.
  a.nextentry();
  return !a.ended && a.name() == name;
}

// Opens the next value and reads exactly count elements of it. The count
// comes from the task, never from the file; surplus elements are refused by
// the archive when the reader moves on.
template <typename T>
void readarray(baio::Reader &a, scratch<T> &dst, uint64_t count) {
  KOVRABTF_REQUIRE(a.nextvalue() != 0);
  const uint64_t remaining = a.valueremaining();
  // Checked before the memory is taken, so a value that is too short is refused early: for 10
  // doubles, 80 remaining bytes pass, while 79 give 79 / 8 = 9 and fail. UINT64_MAX is let
  // through, and the count after the loop decides.
  KOVRABTF_REQUIRE(remaining == UINT64_MAX || remaining / sizeof(T) >= count);
  dst.resize(count);
  uint64_t got = 0;
  while (got < count) {
    // A read may deliver fewer elements than asked for, so it is repeated until the array is full
    // or the value ends.
    const uint64_t n = a.readvalues(dst.data() + got, count - got);
    if (n == 0) break;
    got += n;
  }
  KOVRABTF_REQUIRE(got == count);
}

template <typename T>
T readscalar(baio::Reader &a) {
  T v{};
  // Each call opens a value of its own, so an entry with signature "III" is read by three calls in
  // a row.
  KOVRABTF_REQUIRE(a.nextvalue() != 0 && a.readvalues(&v, 1) == 1);
  return v;
}

void skipvalue(baio::Reader &a) {
  // Reads the data through a small buffer instead of jumping over it, so an archive that is cut
  // off inside a skipped value is still noticed.
  unsigned char buffer[4096];
  while (a.read(buffer, sizeof buffer) != 0) {
  }
}

void skipentry(baio::Reader &a) {
  while (a.nextvalue() != 0) skipvalue(a);
}

// A status name: short by nature, so a longer value is no status name.
int32_t readstatus(baio::Reader &a, const char *const *names, int32_t count) {
  char text[64];
  KOVRABTF_REQUIRE(a.nextvalue() != 0);
  const uint64_t n = a.read(text, sizeof text);
  // A full buffer means the text may go on, so 64 bytes or more are refused; at most 63 are
  // compared with the names.
  KOVRABTF_REQUIRE(n < sizeof text);
  const std::string_view name(text, n);
  for (int32_t k = 0; k < count; ++k)
    if (name == names[k]) return k;
  throw FormatError(kSrc, __LINE__);
}

void readkeys(baio::Reader &a, scratch<int32_t> &keys, int32_t count, sysenv *env) {
  scratch<unsigned char> chars{IO::envallocator<unsigned char>(env)};
  readarray(a, chars, static_cast<uint64_t>(count));
  keys.resize(chars.size());
  for (size_t k = 0; k < chars.size(); ++k) keys[k] = charkey(chars[k]);
}

// A pattern of count elements, each checked against the task's; the total.
template <typename Expected>
int64_t readpattern(baio::Reader &a, uint64_t count, Expected expected, sysenv *env) {
  KOVRABTF_REQUIRE(a.signature() == "[L");
  scratch<uint64_t> pattern{IO::envallocator<uint64_t>(env)};
  readarray(a, pattern, count);
  int64_t total = 0;
  for (uint64_t k = 0; k < count; ++k) {
    // The elements must agree with the task one by one. Equal totals are not enough: lengths 3 and
    // 6 against 6 and 3 would put values into the wrong items.
    if (pattern[k] != expected(k)) throw SolutionMismatchError(kSrc, __LINE__);
    total += static_cast<int64_t>(pattern[k]);
  }
  return total;
}

// One solution block as read, before it reaches the task. An empty array was
// not in the file.
struct blockread {
  // Members are initialised in the order of their declaration, so skx and xx must stay first in
  // their lists: the others copy the allocator from them.
  explicit blockread(sysenv *env)
      : skx(IO::envallocator<int32_t>(env)),
        skc(skx.get_allocator()),
        skn(skx.get_allocator()),
        xx(IO::envallocator<double>(env)),
        slx(xx.get_allocator()),
        sux(xx.get_allocator()),
        snx(xx.get_allocator()),
        xc(xx.get_allocator()),
        y(xx.get_allocator()),
        slc(xx.get_allocator()),
        suc(xx.get_allocator()),
        barx(xx.get_allocator()),
        bars(xx.get_allocator()),
        doty(xx.get_allocator()) {}
  // Set when the file holds this block. install skips blocks without it, and the solution is then
  // left undefined.
  bool present = false;
  int32_t prosta = 0, solsta = 0;
  scratch<int32_t> skx, skc, skn;
  scratch<double> xx, slx, sux, snx, xc, y, slc, suc, barx, bars, doty;
};

// The dimensions a file must match.
struct dims {
  // The order of the fields matters, because readsolution fills them by position.
  int32_t numvar, numbarvar, numcon, numcone;
  int64_t numacc;
};

template <typename T>
struct infoitem {
  int32_t item;
  T value;
};

// Reads the entries of one block, trying each optional one in the order the writer uses. The
// totals and flags come in by value, so a pattern found inside this block replaces the shared one
// for this block only. An entry that no test claims stays current and is handed back to the
// caller's loop.
void readblock(baio::Reader &a, kvrtaskt *task, const dims &d, const std::string &block,
               blockread &b, int64_t bartotal, bool barpattern, int64_t acctotal, bool accpattern) {
  sysenv *env = task->sys;
  const uint64_t numvar = static_cast<uint64_t>(d.numvar), numcon = static_cast<uint64_t>(d.numcon);
  // The objective values are read only to get past them; nothing of them is kept.
  if (at(a, block + "/pobj") && a.signature() == "d") readscalar<double>(a);
  if (at(a, block + "/dobj") && a.signature() == "d") readscalar<double>(a);
  // The variable keys are the one entry a block cannot do without, even when the task has no
  // variables.
  KOVRABTF_REQUIRE(at(a, block + "/var/sta") && a.signature() == "[B");
  readkeys(a, b.skx, d.numvar, env);
  if (at(a, block + "/var/primal")) {
    KOVRABTF_REQUIRE(a.signature() == "[d");
    readarray(a, b.xx, numvar);
  }
  if (at(a, block + "/var/dual")) {
    const std::string_view sig = a.signature();
    KOVRABTF_REQUIRE(sig == "[d[d" || sig == "[d[d[d");
    // "[d[d[d" has 6 characters and "[d[d" has 4, so the length alone tells whether the third
    // array is there.
    const bool withsnx = sig.size() == 6;
    readarray(a, b.slx, numvar);
    readarray(a, b.sux, numvar);
    if (withsnx) readarray(a, b.snx, numvar);
  }
  if (d.numbarvar >= 1 && at(a, block + "/barvar/pattern")) {
    bartotal = readpattern(
        a, static_cast<uint64_t>(d.numbarvar),
        [&](uint64_t j) { return kovradat_getbarvarlen(task, static_cast<int32_t>(j)); }, env);
    barpattern = true;
  }
  // Without a pattern the total length is unknown, so the semidefinite values are not looked for
  // at all.
  if (barpattern) {
    if (at(a, block + "/barvar/primal")) {
      KOVRABTF_REQUIRE(a.signature() == "[d");
      readarray(a, b.barx, static_cast<uint64_t>(bartotal));
    }
    if (at(a, block + "/barvar/dual")) {
      KOVRABTF_REQUIRE(a.signature() == "[d");
      readarray(a, b.bars, static_cast<uint64_t>(bartotal));
    }
  }
  if (at(a, block + "/con/sta")) {
    KOVRABTF_REQUIRE(a.signature() == "[B");
    readkeys(a, b.skc, d.numcon, env);
    if (at(a, block + "/con/primal")) {
      KOVRABTF_REQUIRE(a.signature() == "[d");
      readarray(a, b.xc, numcon);
    }
    if (at(a, block + "/con/dual")) {
      KOVRABTF_REQUIRE(a.signature() == "[d[d[d");
      readarray(a, b.y, numcon);
      readarray(a, b.slc, numcon);
      readarray(a, b.suc, numcon);
    }
  }
  if (at(a, block + "/cone/sta")) {
    KOVRABTF_REQUIRE(a.signature() == "[B");
    readkeys(a, b.skn, d.numcone, env);
  }
  if (at(a, block + "/acc/pattern")) {
    acctotal = readpattern(
        a, static_cast<uint64_t>(d.numacc),
        [&](uint64_t i) {
          return static_cast<uint64_t>(kovraacc_getdim(task, static_cast<int64_t>(i)));
        },
        env);
    accpattern = true;
  }
  if (accpattern && at(a, block + "/acc/dual")) {
    KOVRABTF_REQUIRE(a.signature() == "[d");
    // Only the interior solution has ACC duals; the other blocks carry zeros
    // or nothing, which are passed over.
    if (block == kBlockNames[KVR_SOL_ITR])
      readarray(a, b.doty, static_cast<uint64_t>(acctotal));
    else
      skipentry(a);
  }
}

// An information entry: the items whose names this library knows.
template <typename T>
void readinfo(baio::Reader &a, int32_t (*lookup)(const char *, int32_t *), int32_t numitems,
              scratch<infoitem<T>> &out, sysenv *env) {
  std::string lengths, names;
  KOVRABTF_REQUIRE(a.nextvalue() != 0);
  a.readvaluetostring(lengths);
  KOVRABTF_REQUIRE(a.nextvalue() != 0);
  a.readvaluetostring(names);
  uint64_t total = 0;
  for (unsigned char c : lengths) total += c;
  // The sum of the lengths must use up the text exactly. This keeps the offset within the text in
  // the loop below, where substr would throw for a start beyond the end.
  KOVRABTF_REQUIRE(names.size() == total);
  // Here the count comes from the file, as the writing library may know more or fewer items than
  // this one. That is why readarray, which needs a count fixed by the task, is not used.
  scratch<T> values(lengths.size(), T{0}, IO::envallocator<T>(env));
  KOVRABTF_REQUIRE(a.nextvalue() != 0);
  uint64_t got = 0;
  while (got < values.size()) {
    const uint64_t n = a.readvalues(values.data() + got, values.size() - got);
    if (n == 0) break;
    got += n;
  }
  size_t offset = 0;
  for (size_t k = 0; k < lengths.size(); ++k) {
    // The cast keeps lengths above 127 positive where char is signed; 200 would otherwise turn
    // into -56 and then into a huge size.
    const std::string name = names.substr(offset, static_cast<unsigned char>(lengths[k]));
    offset += name.size();
    int32_t item = -1;
    // A name with a zero byte inside is dropped, since c_str would cut it there and the shorter
    // rest could match another item. The range test keeps a found number within the items this
    // library stores.
    if (name.find('\0') == std::string::npos && lookup(name.c_str(), &item) && item >= 0 &&
        item < numitems)
      out.push_back({item, values[k]});
  }
}

// Replaces the task's solutions with the blocks read. Every value has been
// read and checked by now; a put can fail only for want of memory.
void install(kvrtaskt *task, const dims &d, blockread *blocks, bool storestatus) {
  // All three solutions go first, including those the file does not contain, so no old solution
  // remains beside the new ones.
  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG})
    if (kovrasol_isdefined(task, w)) kovrasol_delete(task, w);
  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG}) {
    blockread &b = blocks[w];
    if (!b.present) continue;
    const bool duals = w != KVR_SOL_ITG, interior = w == KVR_SOL_ITR;
    check(kovrasol_alloc(task, w));
    auto put = [&](KVRrescode_enum (*fn)(kvrtask_t, int32_t, const double *),
                   const scratch<double> &v, bool carried) {
      // An empty array was not in the file or has no items, so nothing is stored for it. The flag
      // holds back arrays that this kind of solution does not carry, even if the file had them.
      if (carried && !v.empty()) check(fn(task, w, v.data()));
    };
    put(KVR_putxx, b.xx, true);
    put(KVR_putslx, b.slx, duals);
    put(KVR_putsux, b.sux, duals);
    put(KVR_putsnx, b.snx, interior);
    put(KVR_putxc, b.xc, true);
    put(KVR_putslc, b.slc, duals);
    put(KVR_putsuc, b.suc, duals);
    put(KVR_puty, b.y, duals);
    if (!b.skx.empty()) check(KVR_putskx(task, w, b.skx.data()));
    if (!b.skc.empty()) check(KVR_putskc(task, w, b.skc.data()));
    if (interior) {
      // These keys are copied straight into the task's own array. readblock has read exactly
      // numcone of them, so the copy fits.
      if (!b.skn.empty()) std::copy(b.skn.begin(), b.skn.end(), kovrasol_getskn(task, w));
      if (!b.doty.empty()) {
        // Cuts the joined array into pieces, one per constraint: with dimensions 3 and 2, the
        // first piece starts at 0 and the second at 3. It cannot run past the end, because the
        // pattern was checked against these same dimensions.
        size_t at = 0;
        for (int64_t i = 0; i < d.numacc; ++i) {
          check(KVR_putaccdoty(task, w, i, b.doty.data() + at));
          at += static_cast<size_t>(kovraacc_getdim(task, i));
        }
      }
      for (bool primal : {true, false}) {
        const scratch<double> &v = primal ? b.barx : b.bars;
        if (v.empty()) continue;
        size_t at = 0;
        for (int32_t j = 0; j < d.numbarvar; ++j) {
          // Both sides are cut up alike, so one loop serves them and only the function called
          // differs.
          check((primal ? KVR_putbarxj : KVR_putbarsj)(task, w, j, v.data() + at));
          at += static_cast<size_t>(kovradat_getbarvarlen(task, j));
        }
      }
    }
    // Comes after all values, so the statuses from the file replace whatever the earlier calls
    // left. Without the flag they are dropped, although they were read and had to be valid.
    if (storestatus) {
      kovrasol_putprosta(task, w, b.prosta);
      kovrasol_putsolsta(task, w, b.solsta);
    }
  }
}

// The reader's trace goes to the task's log stream, and only with the read
// debugging on: the library never writes to the host's standard output.
template <typename... T>
void trace(kvrtaskt *task, fmt::format_string<T...> format, T &&...args) {
  // Tested before formatting, so a normal read does not pay for building the text.
  if (kovraparam_getintvalue(task, KVR_IPAR_READ_DEBUG) == 0) return;
  const std::string text = fmt::format(format, std::forward<T>(args)...);
  // The text is passed as an argument and not as the format, so a percent sign in it is printed as
  // it stands.
  KVR_echotask(task, KVR_STREAM_LOG, "%s", text.c_str());
}

// Writes a line on entry and another when the scope ends. As the destructor writes the second one,
// it also appears when reading is broken off by an exception.
struct tracer {
  static constexpr const char *kLabel = "KVR::btf::readsolution()";
  explicit tracer(kvrtaskt *task) : task(task) { trace(task, "ENTER {}\n", kLabel); }
  ~tracer() { trace(task, "LEAVE {}\n", kLabel); }
  kvrtaskt *task;
};

}  // namespace

void readsolution(kvrtaskt *task, baio::Reader &a, bool storestatus) {
  tracer tracing(task);
  sysenv *env = task->sys;
  const dims d{kovradat_getnumvar(task), kovradat_getnumbarvar(task), kovradat_getnumcon(task),
               kovradat_getnumcone(task), kovraacc_getnumacc(task)};

  KOVRABTF_REQUIRE(at(a, "KVRSOLN") && a.signature() == "[B");
  KOVRABTF_REQUIRE(a.nextvalue() != 0);
  skipvalue(a);

  KOVRABTF_REQUIRE(at(a, "version") && a.signature() == "III");
  const uint32_t fmajor = readscalar<uint32_t>(a), fminor = readscalar<uint32_t>(a),
                 frevision = readscalar<uint32_t>(a);
  int32_t major = 0, minor = 0, revision = 0;
  check(KVR_getversion(&major, &minor, &revision));
  trace(task, "{}: {}.{}.{} == {}.{}.{}\n", where(__LINE__), major, minor, revision, fmajor, fminor,
        frevision);
  // Major and minor number must be equal, while the revision may differ: with 4.2.7 here, a file
  // from 4.2.1 is read and one from 4.3.0 is refused. The trace comes first so that the log shows
  // both versions in either case.
  if (fmajor != static_cast<uint32_t>(major) || fminor != static_cast<uint32_t>(minor))
    throw VersionMismatchError(kSrc, __LINE__);

  static const char *const kCountNames[] = {"numvar", "numbarvar", "numcon", "numcone", "numacc"};
  const uint64_t mine[5] = {static_cast<uint64_t>(d.numvar), static_cast<uint64_t>(d.numbarvar),
                            static_cast<uint64_t>(d.numcon), static_cast<uint64_t>(d.numcone),
                            static_cast<uint64_t>(d.numacc)};
  uint64_t theirs[5];
  // The fifth count, numacc, is stored with 64 bits and the others with 32. All five are read and
  // traced before they are compared, so the log shows every difference and not just the first.
  for (int k = 0; k < 5; ++k) {
    KOVRABTF_REQUIRE(at(a, kCountNames[k]) && a.signature() == (k == 4 ? "L" : "I"));
    theirs[k] = k == 4 ? readscalar<uint64_t>(a) : readscalar<uint32_t>(a);
  }
  const std::string here = where(__LINE__);
  trace(task, "{}: numvar   : {} == {}\n", here, mine[0], theirs[0]);
  trace(task, "{}: numbarvar: {} == {}\n", here, mine[1], theirs[1]);
  trace(task, "{}: numcon   : {} == {}\n", here, mine[2], theirs[2]);
  trace(task, "{}: numcone  : {} == {}\n", here, mine[3], theirs[3]);
  trace(task, "{}: numacc   : {} == {}\n", here, mine[4], theirs[4]);
  if (!std::equal(mine, mine + 5, theirs)) throw SolutionMismatchError(kSrc, __LINE__);

  // The patterns may come once, ahead of the blocks, or inside each block.
  int64_t bartotal = 0, acctotal = 0;
  bool barpattern = false, accpattern = false;
  if (at(a, "barvar/pattern")) {
    bartotal = readpattern(
        a, mine[1],
        [&](uint64_t j) { return kovradat_getbarvarlen(task, static_cast<int32_t>(j)); }, env);
    barpattern = true;
  }
  if (at(a, "acc/pattern")) {
    acctotal = readpattern(
        a, mine[4],
        [&](uint64_t i) {
          return static_cast<uint64_t>(kovraacc_getdim(task, static_cast<int64_t>(i)));
        },
        env);
    accpattern = true;
  }

  // Filled while reading and handed to install only at the end. Until then the task's solutions
  // are untouched.
  blockread blocks[3] = {blockread(env), blockread(env), blockread(env)};
  for (;;) {
    a.nextentry();
    if (a.ended) break;
    int32_t w = -1;
    for (int32_t k : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG})
      if (a.name() == kBlockNames[k]) w = k;
    if (w < 0) break;  // the entry stays current for what follows
    KOVRABTF_REQUIRE(a.signature() == "[B[B");
    // The name is copied because readblock needs it as a prefix for all entries of the block, when
    // the archive has long moved past this one.
    const std::string block(a.name());
    // Starting from an empty block means that a repeated solution replaces the earlier one whole
    // and no arrays of the two are mixed.
    blocks[w] = blockread(env);
    blockread &b = blocks[w];
    b.present = true;
    b.prosta = readstatus(a, kProStaNames, kNumProSta);
    b.solsta = readstatus(a, kSolStaNames, kNumSolSta);
    readblock(a, task, d, block, b, bartotal, barpattern, acctotal, accpattern);
  }

  // Information items and names, in either order; entries this library does
  // not know are passed over, but read, so that a truncated file is noticed.
  scratch<infoitem<double>> dinf{IO::envallocator<infoitem<double>>(env)};
  scratch<infoitem<int32_t>> iinf{IO::envallocator<infoitem<int32_t>>(env)};
  scratch<infoitem<int64_t>> liinf{IO::envallocator<infoitem<int64_t>>(env)};
  for (;;) {
    a.nextentry();
    if (a.ended) break;
    const std::string_view name = a.name(), sig = a.signature();
    if (name == "inf/f64") {
      KOVRABTF_REQUIRE(sig == "[B[B[d");
      // A repeated entry replaces the earlier one instead of adding to it.
      dinf.clear();
      readinfo(a, constnames_strtodinfitembare, KOVRAINFO_NUMDINF, dinf, env);
    } else if (name == "inf/i32") {
      KOVRABTF_REQUIRE(sig == "[B[B[i");
      iinf.clear();
      readinfo(a, constnames_strtoiinfitembare, KOVRAINFO_NUMIINF, iinf, env);
    } else if (name == "inf/i64") {
      KOVRABTF_REQUIRE(sig == "[B[B[l");
      liinf.clear();
      readinfo(a, constnames_strtoliinfitembare, KOVRAINFO_NUMLIINF, liinf, env);
    } else if (name == "name/var" || name == "name/barvar" || name == "name/con" ||
               name == "name/cone" || name == "name/acc") {
      KOVRABTF_REQUIRE(sig == "[I[B");
      // Names are checked for their signature and read through, but not applied: the task keeps
      // its own names, and differing names are no mismatch.
      skipentry(a);
    } else if (name == "name/problem" || name == "name/objective") {
      KOVRABTF_REQUIRE(sig == "[B");
      skipentry(a);
    } else {
      skipentry(a);
    }
  }

  // From here on the task is changed. The information items follow the solutions, so an error
  // thrown by install leaves them as they were.
  install(task, d, blocks, storestatus);
  for (const auto &e : dinf) kovrainfo_putdinf(task, e.item, e.value);
  for (const auto &e : iinf) kovrainfo_putiinf(task, e.item, e.value);
  for (const auto &e : liinf) kovrainfo_putliinf(task, e.item, e.value);
}

}  // namespace KVR::btf

void kovrabtf_readsolution(kvrtaskt *task, KVR::IO::BufferedReader *reader, bool storestatus) {
  KVR::baio::Reader archive(reader);
  KVR::btf::readsolution(task, archive, storestatus);
}

KVRrescode_enum KVR_readbsolution(kvrtask_t task, const char *filename, int32_t compress) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!filename || !*filename)
    return rescode_report_err_invalid_file_name(kSrc, __LINE__, task, filename ? filename : "");
  return kovrabtf_readfile(task, filename, compress, [](kvrtaskt *t, KVR::IO::BufferedReader &r) {
    // Statuses are not taken over on this path: false makes install store the values and keys
    // without the problem and solution status from the file.
    kovrabtf_readsolution(t, &r, false);
  });
}

// Mirrors the writing driver: the file, then decompression, then a buffer that body reads from.
// Its handler uses the reading translation, so damaged content is reported as an invalid file.
KVRrescode_enum kovrabtf_readfile(kvrtaskt *task, const char *filename, int32_t compress,
                                  void (*body)(kvrtaskt *, KVR::IO::BufferedReader &)) {
  int32_t error = 0;
  KVR::IO::FileReader *file = fdio_newfilereader(task->sys, &error, filename, 0);
  if (!file)
    return error == 1 ? rescode_report_err_space(kSrc, __LINE__, task)
                      : rescode_report_err_file_open(kSrc, __LINE__, task, filename);
  KVR::IO::StreamChain chain;
  chain.add(file);
  try {
    KVR::IO::AbstractReader *source = zio_decompressing(task->sys, chain, file, compress);
    body(task, *chain.add(KVR::IO::make<KVR::IO::BufferedReader>(task->sys, source, 32768)));
  } catch (...) {
    return kovrabtf_caughtreadcode(task, kSrc, __LINE__);
  }
  return KVR_RES_OK;
}
