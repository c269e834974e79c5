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
#include "api/rescode.h"
#include "cpub/fdio.h"
#include "cpub/zio.h"

static const char *const kSrc = "src/api/kovrawtask";

namespace {

template <typename T>
using scratch = std::vector<T, KVR::IO::envallocator<T>>;

void check(KVRrescode_enum r) {
  if (r != KVR_RES_OK) throw r;
}

template <typename T>
scratch<T> zeros(sysenv *env, int64_t n) {
  return scratch<T>(static_cast<size_t>(std::max<int64_t>(n, 0)), T{},
                    KVR::IO::envallocator<T>(env));
}

char keychar(int32_t key) {
  static const char kChars[] = "?bslux*";
  return key >= 1 && key <= KVR_SK_INF ? kChars[key] : '?';
}

// One dense vector member (d0 1, d1 = count = n).
template <typename T>
void writevector(KVR::tarfile::TarWriter &tar, const std::string &name, uint8_t kind, uint8_t elt,
                 uint8_t code, const T *data, int64_t n) {
  const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(T);
  kovrawtask_beginmatrix(tar, name, {kind, elt, code, 1, n, n, 0}, bytes);
  if (bytes) tar.write(data, bytes);
}

void writekeys(KVR::tarfile::TarWriter &tar, const std::string &name, const int32_t *keys,
               int32_t n, sysenv *env) {
  scratch<char> chars = zeros<char>(env, n);
  for (int32_t k = 0; k < n; ++k) chars[static_cast<size_t>(k)] = keychar(keys[k]);
  writevector(tar, name, kovrawtask_kinddense, kovrawtask_eltbyte, 3, chars.data(), n);
}

// A status name; a code no table knows is written as unknown.
const char *statusname(const char *name) { return name ? name : "UNKNOWN"; }

}  // namespace

void kovrawtask_appendescaped(KVR::IO::envstring &text, const char *name) {
  if (!name) return;
  static const char kHex[] = "0123456789abcdef";
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p) {
    const unsigned char c = *p;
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
      const char esc[] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
      text.append(esc, sizeof esc);
    }
  }
}

void kovrawtask_addtext(KVR::tarfile::TarWriter &tar, std::string_view name,
                        std::string_view text) {
  tar.addentry(name, kovrawtask_mode, kovrawtask_owner, kovrawtask_owner, kovrawtask_ownername,
               kovrawtask_ownername, static_cast<int64_t>(text.size()));
  if (!text.empty()) tar.write(text.data(), text.size());
}

void kovrawtask_beginmatrix(KVR::tarfile::TarWriter &tar, std::string_view name,
                            const kovrawtask_header &h, uint64_t arraybytes) {
  unsigned char block[kovrawtask_headersize] = {};
  const int32_t magic = kovrawtask_magic;
  std::memcpy(block, &magic, 4);
  block[4] = h.kind;
  block[6] = h.elt;
  block[7] = h.code;
  std::memcpy(block + 8, &h.d0, 8);
  std::memcpy(block + 16, &h.d1, 8);
  std::memcpy(block + 24, &h.count, 8);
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

void kovrawtask_writesolutions(kvrtaskt *task, KVR::tarfile::TarWriter &tar) {
  sysenv *env = task->sys;
  const int32_t numvar = kovradat_getnumvar(task), numcon = kovradat_getnumcon(task);
  const int32_t numcone = kovradat_getnumcone(task), numbarvar = kovradat_getnumbarvar(task);
  const int64_t numacc = kovraacc_getnumacc(task), numdjc = kovradjc_getnumdjc(task);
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

void kovrawtask_writesolverresult(kvrtaskt *task, KVR::IO::AbstractWriter &writer) {
  KVR::tarfile::TarWriter tar(&writer);
  kovrawtask_writeinfo(task, tar);
  kovrawtask_writeinformation(task, tar);
  kovrawtask_writesolutions(task, tar);
  tar.close();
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
    target = zio_compressing(task->sys, chain, target, compress);
    target = chain.add(KVR::IO::make<KVR::IO::BufferedWriter>(task->sys, target, 65536));
    kovrawtask_writesolverresult(task, *target);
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
