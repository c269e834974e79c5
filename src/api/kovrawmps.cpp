/*
 * Turns a task into MPS text, line by line, within one kovrawmps_write call. That call refuses
 * content the format can't hold, settles on the task's names or generated ones, and allocates the
 * buffers mpswriter shares among its methods. writebody then emits the sections in a fixed order,
 * so that rows and columns are declared before later sections refer to them. Data failures return
 * at once, while file failures gather in mpswriter's status and are examined after the last line.
 * Number and generated name texts live in reused buffers, each good only until its buffer is
 * filled again.
 */
#include "api/kovrawmps.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "api/kovra.h"
#include "api/kovraacc.h"
#include "api/kovrabound.h"
#include "api/kovradat.h"
#include "api/kovradjc.h"
#include "api/kovranam.h"
#include "api/kovraobj.h"
#include "api/kovraparam.h"
#include "api/kovrasys.h"
#include "api/rescode.h"
#include "cpub/sysenv.h"
#include "cpub/sysfile.h"

static const char *const kSrc = "src/api/kovrawmps";

namespace {

// A block on the task's allocator, freed with the object.
template <typename T>
struct block {
  sysenv *sys;
  T *data = nullptr;
  explicit block(sysenv *s) : sys(s) {}
  ~block() { sysenv_free(sys, kSrc, __LINE__, data); }
  // Asks for at least one element, so null means lack of memory even when n is 0. Call it once per
  // object: a second call would overwrite the pointer the destructor has to free.
  bool get(int64_t n) {
    data = sysenv_allocn<T>(sys, kSrc, __LINE__, static_cast<size_t>(std::max<int64_t>(n, 1)));
    return data != nullptr;
  }
};

constexpr int32_t kStrictWidth = 12;

// The text of v in buf (40 bytes). width 0: the shortest text that reads back
// to v. Otherwise the same when it fits in width characters; else the
// decimal nearest to v with as many significant digits as fit, with "0." cut
// to "." and the exponent written without '+' or leading zeros.
std::string_view mpsnumber(double v, int32_t width, char *buf) {
  size_t n = fmt::format_to_n(buf, 39, "{}", v).size;
  if (width <= 0 || n <= static_cast<size_t>(width)) return {buf, n};
  // Builds the short form in out because t still views buf during the scan. Characters are only
  // copied or dropped, so the result never outgrows its source: "-0.00125" becomes "-.00125" and
  // "1.5e+07" becomes "1.5e7".
  auto compact = [&]() {
    std::string_view t(buf, n);
    std::string out;
    size_t k = 0;
    if (t[k] == '-') out += t[k++];
    if (t.substr(k, 2) == "0.") ++k;
    for (; k < t.size(); ++k) {
      out += t[k];
      if (t[k] != 'e') continue;
      ++k;
      if (t[k] == '-') out += t[k++];
      else if (t[k] == '+') ++k;
      while (k + 1 < t.size() && t[k] == '0') ++k;
      out.append(t.substr(k));
      break;
    }
    std::memcpy(buf, out.data(), out.size());
    n = out.size();
  };
  // Counting down makes the first text that fits the one with the most digits. With width 12,
  // 0.123456789012345 fails until 11 digits give ".12345678901", which is exactly 12 characters.
  for (int32_t digits = 16; digits >= 1; --digits) {
    n = fmt::format_to_n(buf, 39, "{:.{}g}", v, digits).size;
    compact();
    if (n <= static_cast<size_t>(width)) return {buf, n};
    // The precision of the e form counts digits after the point only, so one less keeps the same
    // number of significant digits as the g form above.
    n = fmt::format_to_n(buf, 39, "{:.{}e}", v, digits - 1).size;
    compact();
    if (n <= static_cast<size_t>(width)) return {buf, n};
  }
  return {buf, n};  // not reached: one digit always fits
}

// Holds the output state for one file. line and names are allocated and freed by kovrawmps_write;
// the methods here only fill them. Each put emits one whole line and never reports a failure
// itself, it only passes status along.
struct mpswriter {
  kvrtaskt *task;
  sysfile *file;
  int32_t status = 0;  // the file's sticky status
  int32_t generic = 0;
  int32_t cplex = 0;
  char *line = nullptr;
  size_t linecap = 0;
  char *names[3] = {nullptr, nullptr, nullptr};
  int32_t namecap = 0;

  template <typename... Args>
  void put(fmt::format_string<Args...> format, Args &&...args) {
    // format_to_n returns the length the full text would have had, even when it stopped at
    // linecap, so the byte count has to be capped before the write.
    auto res = fmt::format_to_n(line, linecap, format, std::forward<Args>(args)...);
    sysfile_writebytes(file, std::min(res.size, linecap), line, &status);
    sysfile_newline(file, &status);
  }
  // Takes text without arguments. It is written as it stands, without format parsing, and may be
  // chosen at run time, as the MAX or MIN line is.
  void put(const char *text) {
    sysfile_writebytes(file, std::strlen(text), text, &status);
    sysfile_newline(file, &status);
  }
  // Names of items: the task's own, or generic ones in buffer slot.
  const char *con(int32_t i, int slot) {
    // A generated name stays valid until the same slot is used again, so names needed together
    // must come from different slots. The task's own names ignore slot.
    if (!generic) return kovranam_getconname(task, i);
    // One byte is held back for the terminating zero that is stored where the output ended. The
    // index is widened before adding 1 so that the largest int32_t can't overflow; index 0 gives
    // "C1".
    fmt::format_to_n(names[slot], namecap - 1, "C{}", static_cast<int64_t>(i) + 1).out[0] = 0;
    return names[slot];
  }
  const char *var(int32_t j, int slot) {
    if (!generic) return kovranam_getvarname(task, j);
    fmt::format_to_n(names[slot], namecap - 1, "X{}", static_cast<int64_t>(j) + 1).out[0] = 0;
    return names[slot];
  }
  const char *cone(int32_t k, int slot) {
    if (!generic) return kovranam_getconename(task, k);
    fmt::format_to_n(names[slot], namecap - 1, "K{}", static_cast<int64_t>(k) + 1).out[0] = 0;
    return names[slot];
  }
  const char *obj() { return generic ? "OBJ" : kovranam_getobjname(task); }

  // A number: the shortest text that reads back to the same double; in the
  // strict dialect one that fits the twelve columns of a number field.
  int32_t strict = 0;
  char numbuf[40] = {};
  // The view points into numbuf, which the next call overwrites, so a single put may use at most
  // one number.
  std::string_view num(double v) { return mpsnumber(v, strict ? kStrictWidth : 0, numbuf); }
};

const char *conekeyword(int32_t ct) {
  switch (ct) {
    case KVR_CT_QUAD: return "QUAD";
    case KVR_CT_RQUAD: return "RQUAD";
    case KVR_CT_PEXP: return "PEXP";
    case KVR_CT_DEXP: return "DEXP";
    case KVR_CT_PPOW: return "PPOW";
    case KVR_CT_DPOW: return "DPOW";
    default: return "ZERO";
  }
}

bool isquadcone(int32_t ct) { return ct == KVR_CT_QUAD || ct == KVR_CT_RQUAD; }

// Lower-triangle triplets sorted by (first, second) with equal positions merged.
int64_t normalize(int64_t n, int32_t *subi, int32_t *subj, double *val, int64_t *perm) {
  // Moves every entry into the lower triangle first, so that (0,1) and (1,0) become the same
  // position and can be merged.
  for (int64_t k = 0; k < n; ++k) {
    if (subi[k] < subj[k]) std::swap(subi[k], subj[k]);
    perm[k] = k;
  }
  std::sort(perm, perm + n, [&](int64_t a, int64_t b) {
    return subi[a] != subi[b] ? subi[a] < subi[b] : subj[a] < subj[b];
  });
  // Apply the permutation through the tail of perm's buffer pair.
  int64_t out = 0;
  // The first entry of each run stands for the whole run, and its index moves to the front of
  // perm. out never passes k, so no unread index is lost. Entries (0,1,2), (1,0,3), (0,0,4) return
  // 2: perm leads first to (0,0,4), then to (1,0,5). Callers must read the triplets through perm,
  // as the arrays themselves stay unsorted and still hold merged entries.
  for (int64_t k = 0; k < n;) {
    const int64_t p = perm[k];
    int32_t i = subi[p], j = subj[p];
    double v = val[p];
    int64_t m = k + 1;
    for (; m < n && subi[perm[m]] == i && subj[perm[m]] == j; ++m) v += val[perm[m]];
    perm[out++] = p;
    // Stash the merged value where it is read back below.
    val[p] = v;
    k = m;
  }
  return out;
}

// Compatibility of the task with the format, before anything is written.
KVRrescode_enum compatible(kvrtaskt *task, int32_t cplex) {
  // With this parameter set nothing is refused; writebody just leaves out what it has no section
  // for, such as the nonquadratic cones in the CPLEX dialect.
  if (kovraparam_getintvalue(task, KVR_IPAR_WRITE_IGNORE_INCOMPATIBLE_ITEMS)) return KVR_RES_OK;
  if (kovradat_getnumbarvar(task) > 0)
    return rescode_report_err_invalid_file_format_for_sym_mat(kSrc, __LINE__, task);
  if (kovradjc_getnumdjc(task) > 0)
    return rescode_report_err_invalid_file_format_for_disjunctive_constraints(kSrc, __LINE__, task);
  if (kovraacc_getnumacc(task) > 0)
    return rescode_report_err_invalid_file_format_for_affine_conic_constraints(kSrc, __LINE__,
                                                                               task);
  if (cplex) {
    const int32_t numcone = kovradat_getnumcone(task);
    for (int32_t k = 0; k < numcone; ++k) {
      int32_t ct = 0;
      KVRrescode_enum rc = KVR_getconeinfo(task, k, &ct, nullptr, nullptr);
      if (rc) return rc;
      if (!isquadcone(ct))
        return rescode_report_err_mps_write_cplex_invalid_cone_type(kSrc, __LINE__, task, ct);
    }
  }
  return KVR_RES_OK;
}

// Whether the task's own names can be written; warns and answers 1 when
// generic names must be used. *rc receives a failure.
int32_t needgeneric(kvrtaskt *task, KVRrescode_enum *rc) {
  if (!kovranam_isgraphicname(kovranam_getobjname(task))) {
    *rc = rescode_report_wrn_invalid_mps_obj_name(kSrc, __LINE__, task);
    return 1;
  }
  // The classes the file holds: the others are refused before, or left out.
  static const int32_t kWritten[] = {KOVRANAM_CON, KOVRANAM_VAR, KOVRANAM_CONE, KOVRANAM_CLASSES};
  if (!kovranam_allgraphic(task, 0, kWritten)) {
    *rc = rescode_report_wrn_invalid_mps_name(kSrc, __LINE__, task);
    return 1;
  }
  int32_t reserved = 0, found = 0;
  *rc = kovranam_warnduplicates(task, &reserved, &found);
  if (*rc) return 1;
  if (!found) {
    // The objective and the constraints are all declared in ROWS, so a constraint bearing the
    // objective's name would make later references ambiguous. asgn is non-zero when such a
    // constraint exists.
    int32_t asgn = 0, idx = 0;
    *rc = KVR_getconnameindex(task, kovranam_getobjname(task), &asgn, &idx);
    if (*rc) return 1;
    found = asgn;
  }
  if (found) {
    *rc = rescode_report_wrn_using_generic_names(kSrc, __LINE__, task);
    return 1;
  }
  return 0;
}

// A ranged row is written as G with its lower bound as right-hand side, and RANGES adds the width.
// For 2 <= ax <= 5 that gives G, RHS 2 and range 3.
char rowletter(int32_t bk) {
  switch (bk) {
    case KVR_BK_LO:
    case KVR_BK_RA: return 'G';
    case KVR_BK_UP: return 'L';
    case KVR_BK_FX: return 'E';
    default: return 'N';
  }
}

KVRrescode_enum writebody(mpswriter &w) {
  kvrtaskt *task = w.task;
  sysenv *sys = task->sys;
  const int32_t numcon = kovradat_getnumcon(task);
  const int32_t numvar = kovradat_getnumvar(task);
  const int32_t numcone = kovradat_getnumcone(task);
  const int32_t writefree = kovraparam_getintvalue(task, KVR_IPAR_WRITE_FREE_CON);
  const int32_t writeint = kovraparam_getintvalue(task, KVR_IPAR_WRITE_MPS_INT);
  const double *blc = kovradat_getblc(task), *buc = kovradat_getbuc(task);
  const double *blx = kovradat_getblx(task), *bux = kovradat_getbux(task);
  const int32_t *bkx = kovradat_getbkx(task);
  const double *c = kovradat_getc(task);
  block<int32_t> bkc(sys);
  if (!bkc.get(numcon)) return rescode_report_err_space(kSrc, __LINE__, task);
  KVRrescode_enum rc = numcon > 0 ? KVR_getconboundslice(task, 0, numcon, bkc.data, nullptr, nullptr)
                                  : KVR_RES_OK;
  if (rc) return rc;
  // Every section that refers to a row by name must agree with this test, or it would name a row
  // that ROWS never declared.
  auto written = [&](int32_t i) { return writefree || bkc.data[i] != KVR_BK_FR; };

  // Cones written in this file: in the CPLEX dialect only quadratic ones.
  block<int32_t> ct(sys);
  block<double> conepar(sys);
  if (!ct.get(numcone) || !conepar.get(numcone)) return rescode_report_err_space(kSrc, __LINE__, task);
  int32_t maxmem = 0;
  for (int32_t k = 0; k < numcone && !rc; ++k) {
    int32_t nummem = 0;
    rc = KVR_getconeinfo(task, k, &ct.data[k], &conepar.data[k], &nummem);
    // maxmem covers all cones, written or not, so the one member buffer mem serves both the bounds
    // and the cone sections.
    maxmem = std::max(maxmem, nummem);
  }
  if (rc) return rc;
  auto conewritten = [&](int32_t k) { return !w.cplex || isquadcone(ct.data[k]); };

  // Header, sense and rows.
  int32_t major = 0, minor = 0, revision = 0;
  KVR_getversion(&major, &minor, &revision);
  const char *taskname = kovranam_gettaskname(task);
  if (w.generic || !taskname)
    w.put("NAME");
  else
    w.put("{:<14s} {:<s}", "NAME", taskname);
  w.put("* Written by KOVRA version {:d}.{:d}.{:d}", major, minor, revision);
  w.put("OBJSENSE");
  w.put(kovradat_getobjsense(task) == KVR_OBJECTIVE_SENSE_MAXIMIZE ? "    MAX" : "    MIN");
  w.put("ROWS");
  const char *objname = w.obj();
  // The objective goes before any constraint because MPS readers take the first N row as the
  // objective, and free constraints may be written as N rows too.
  w.put(" N  {:s}", objname);
  for (int32_t i = 0; i < numcon; ++i)
    if (written(i)) w.put(" {:c}  {:s}", rowletter(bkc.data[i]), w.con(i, 0));
  if (w.cplex)
    for (int32_t k = 0; k < numcone; ++k)
      if (conewritten(k)) w.put(" L  {:s}", w.cone(k, 0));

  // Columns: the objective coefficient first, then the column of A.
  w.put("COLUMNS");
  block<int32_t> sub(sys);
  block<double> val(sys);
  if (!sub.get(numcon) || !val.get(numcon)) return rescode_report_err_space(kSrc, __LINE__, task);
  for (int32_t j = 0; j < numvar; ++j) {
    const char *name = w.var(j, 0);
    // Written even when the coefficient is zero, so that a variable with no entries in A is still
    // declared, and in task order.
    w.put("    {:<8s}  {:<8s}  {:<}", name, objname, w.num(c[j]));
    int32_t nz = 0;
    rc = KVR_getacol(task, j, &nz, sub.data, val.data);
    if (rc) return rc;
    // name still occupies slot 0 for the whole column, hence slot 1 for the row.
    for (int32_t k = 0; k < nz; ++k)
      if (written(sub.data[k])) w.put("    {:<8s}  {:<8s}  {:<}", name, w.con(sub.data[k], 1), w.num(val.data[k]));
  }

  w.put("RHS     ");
  const double cfix = kovradat_getcfix(task);
  // By MPS convention the right-hand side of the objective row is the negated constant: a fixed
  // term of 5 is written as -5.
  if (cfix != 0.0) w.put("    {:<8s}  {:8s}  {:<}", "rhs", objname, w.num(-cfix));
  // Zero is the default right-hand side and is left out. Free rows keep v at 0, so they need no
  // separate test for being written.
  for (int32_t i = 0; i < numcon; ++i) {
    const int32_t bk = bkc.data[i];
    double v = 0.0;
    if (bk == KVR_BK_LO || bk == KVR_BK_FX || bk == KVR_BK_RA)
      v = blc[i];
    else if (bk == KVR_BK_UP)
      v = buc[i];
    if (v != 0.0) w.put("    {:<8s}  {:<8s}  {:<}", "rhs", w.con(i, 0), w.num(v));
  }
  w.put("RANGES");
  for (int32_t i = 0; i < numcon; ++i)
    if (bkc.data[i] == KVR_BK_RA) w.put("    {:8s}  {:8s}  {:<}", "ran", w.con(i, 0), w.num(buc[i] - blc[i]));

  // Bounds. In the CPLEX dialect the heads of the quadratic cones stay nonnegative.
  block<uint8_t> head(sys);
  if (!head.get(numvar)) return rescode_report_err_space(kSrc, __LINE__, task);
  // Only cone heads are set below, so all other flags must start at 0.
  std::fill(head.data, head.data + std::max(numvar, 1), 0);
  block<int32_t> mem(sys);
  if (!mem.get(maxmem)) return rescode_report_err_space(kSrc, __LINE__, task);
  if (w.cplex)
    for (int32_t k = 0; k < numcone && !rc; ++k) {
      if (!conewritten(k)) continue;
      int32_t nummem = 0;
      rc = KVR_getcone(task, k, nullptr, nullptr, &nummem, mem.data);
      // A QUAD cone has one head and an RQUAD cone two. The quadratic row alone doesn't imply
      // their sign: x1^2 <= x0^2 also holds for negative x0, so the bounds must carry it.
      const int32_t heads = ct.data[k] == KVR_CT_QUAD ? 1 : 2;
      for (int32_t m = 0; m < std::min(heads, nummem); ++m) head.data[mem.data[m]] = 1;
    }
  if (rc) return rc;
  w.put("BOUNDS");
  for (int32_t j = 0; j < numvar; ++j) {
    int32_t type = 0;
    rc = KVR_getvartype(task, j, &type);
    if (rc) return rc;
    // Integrality is conveyed only by the bound kinds LI, UI and BV, so an integer variable needs
    // at least one such line even when its bounds are the defaults.
    const bool integer = writeint && type == KVR_VAR_TYPE_INT;
    const char *name = w.var(j, 0);
    int32_t bk = bkx[j];
    double lo = blx[j], up = bux[j];
    auto line = [&](const char *kind, double v) {
      w.put(" {:s} {:<8s}  {:<8s}  {:<}", kind, "bound", name, w.num(v));
    };
    auto bare = [&](const char *kind) { w.put(" {:s} {:<8s}  {:<8s}", kind, "bound", name); };
    if (head.data[j]) {
      // Keep the variable nonnegative: max(lower, 0), no MI or FR.
      if (bk == KVR_BK_FX && lo < 0) {
        // A head fixed at -2 makes the task infeasible. LO 0 with UP -2 keeps that contradiction
        // instead of allowing a negative head.
        line("LO", 0.0);
        line("UP", up);
        continue;
      }
      // The default lower bound of 0 is exactly what a head needs, so a continuous free head gets
      // no line and an upper-bounded one just UP.
      if (bk == KVR_BK_UP || bk == KVR_BK_FR) {
        if (integer && bk == KVR_BK_UP) {
          line("LI", 0.0);
          line("UI", up);
        } else if (bk == KVR_BK_UP) {
          line("UP", up);
        } else if (integer) {
          line("LI", 0.0);
        }
        continue;
      }
      // Reached with a lower, ranged or nonnegative fixed bound. A range of [-3, 4] becomes [0, 4]
      // and then yields only an UP line below.
      lo = std::max(lo, 0.0);
    }
    switch (bk) {
      case KVR_BK_LO:
        if (integer)
          line("LI", lo);
        else if (lo != 0.0)
          line("LO", lo);
        break;
      case KVR_BK_UP:
        // Without MI the lower bound would stay at the default 0 instead of minus infinity.
        bare("MI");
        line(integer ? "UI" : "UP", up);
        break;
      case KVR_BK_FX:
        if (integer) {
          line("LI", lo);
          line("UI", up);
        } else {
          line("FX", lo);
        }
        break;
      case KVR_BK_FR:
        if (integer) {
          // LI marks the variable as integer but also sets its lower bound to 0, so MI has to come
          // after it to remove that bound.
          line("LI", 0.0);
          bare("MI");
        } else {
          bare("FR");
        }
        break;
      default:  // ranged
        if (integer && lo == 0.0 && up == 1.0) {
          w.put(" BV {:<8s}  {:8s}", "bound", name);
        } else if (integer) {
          line("LI", lo);
          line("UI", up);
        } else {
          if (lo != 0.0) line("LO", lo);
          line("UP", up);
        }
        break;
    }
  }

  // Quadratic terms.
  int64_t maxq = 0, nq = 0;
  rc = KVR_getnumqobjnz64(task, &nq);
  maxq = nq;
  // The triplet buffers are shared by the objective and all constraints, so they're sized for the
  // largest count among them.
  for (int32_t i = 0; i < numcon && !rc; ++i) {
    rc = KVR_getnumqconknz64(task, i, &nq);
    maxq = std::max(maxq, nq);
  }
  if (rc) return rc;
  block<int32_t> qi(sys), qj(sys);
  block<double> qv(sys);
  block<int64_t> perm(sys);
  if (!qi.get(maxq) || !qj.get(maxq) || !qv.get(maxq) || !perm.get(maxq))
    return rescode_report_err_space(kSrc, __LINE__, task);
  rc = KVR_getqobj64(task, maxq, &nq, qi.data, qj.data, qv.data);
  if (rc) return rc;
  if (nq > 0) {
    if (w.cplex)
      w.put("QUADOBJ");
    else
      w.put("{:<14s}{:<s}", "QSECTION", objname);
    const int64_t n = normalize(nq, qi.data, qj.data, qv.data, perm.data);
    for (int64_t k = 0; k < n; ++k) {
      // p leads to the merged value that normalize left at the first entry of its run.
      const int64_t p = perm.data[k];
      w.put("    {:<8s}  {:<8s}  {:<}", w.var(qi.data[p], 0), w.var(qj.data[p], 1), w.num(qv.data[p]));
    }
  }
  for (int32_t i = 0; i < numcon; ++i) {
    if (!written(i)) continue;  // a free row left out takes its terms with it
    rc = KVR_getqconk64(task, i, maxq, &nq, qi.data, qj.data, qv.data);
    if (rc) return rc;
    if (nq == 0) continue;
    // The header uses slot 2, leaving 0 and 1 for the variable pairs.
    w.put("{:<14s}{:<s}", w.cplex ? "QCMATRIX" : "QSECTION", w.con(i, 2));
    const int64_t n = normalize(nq, qi.data, qj.data, qv.data, perm.data);
    for (int64_t k = 0; k < n; ++k) {
      const int64_t p = perm.data[k];
      const char *a = w.var(qi.data[p], 0);
      const char *b = w.var(qj.data[p], 1);
      if (!w.cplex) {
        w.put("    {:<8s}  {:<8s}  {:<}", a, b, w.num(qv.data[p]));
        continue;
      }
      // The whole matrix of x'Qx: half of each stored term at both positions.
      const double half = qv.data[p] / 2;
      w.put("    {:<8s}  {:<8s}  {:<}", a, b, w.num(half));
      // A diagonal term has just one position; mirroring it would count it twice.
      if (qi.data[p] != qj.data[p]) w.put("    {:<8s}  {:<8s}  {:<}", b, a, w.num(half));
    }
  }

  // Cones.
  for (int32_t k = 0; k < numcone; ++k) {
    if (!conewritten(k)) continue;
    int32_t nummem = 0;
    rc = KVR_getcone(task, k, nullptr, nullptr, &nummem, mem.data);
    if (rc) return rc;
    const char *name = w.cone(k, 2);
    if (!w.cplex) {
      // The strict dialect pads the parameter so that the type falls in field 5.
      if (w.strict)
        w.put("{:<14s}{:<8s}  {:<12s}   {:<s}", "CSECTION", name, w.num(conepar.data[k]),
              conekeyword(ct.data[k]));
      else
        w.put("{:<14s}{:<8s}  {:<}   {:<s}", "CSECTION", name, w.num(conepar.data[k]),
              conekeyword(ct.data[k]));
      for (int32_t m = 0; m < nummem; ++m) w.put("    {:<s}", w.var(mem.data[m], 0));
      continue;
    }
    w.put("{:<14s}{:<s}", "QCMATRIX", name);
    if (ct.data[k] == KVR_CT_QUAD) {
      // The signs give -x0^2 + x1^2 + ... <= 0, which is the cone x0^2 >= x1^2 + ... together with
      // the nonnegative head from BOUNDS.
      if (nummem > 0) w.put("    {:<8s}  {:<8s}  -1", w.var(mem.data[0], 0), w.var(mem.data[0], 1));
      for (int32_t m = 1; m < nummem; ++m)
        w.put("    {:<8s}  {:<8s}  1", w.var(mem.data[m], 0), w.var(mem.data[m], 1));
    } else {
      if (nummem > 1) {
        // The two mirrored entries of -1 add up to -2*x0*x1, so the row states 2*x0*x1 >= x2^2 +
        // ... for the rotated cone.
        w.put("    {:<8s}  {:<8s}  -1", w.var(mem.data[0], 0), w.var(mem.data[1], 1));
        w.put("    {:<8s}  {:<8s}  -1", w.var(mem.data[1], 0), w.var(mem.data[0], 1));
      }
      for (int32_t m = 2; m < nummem; ++m)
        w.put("    {:<8s}  {:<8s}  1", w.var(mem.data[m], 0), w.var(mem.data[m], 1));
    }
  }
  w.put("ENDATA");
  return KVR_RES_OK;
}

}  // namespace

KVRrescode_enum kovrawmps_write(kvrtaskt *task, int32_t dialect, int32_t generic, sysfile *file) {
  mpswriter w{task, file};
  w.cplex = dialect == KVR_MPS_FORMAT_CPLEX;
  w.strict = dialect == KVR_MPS_FORMAT_STRICT;
  KVRrescode_enum rc = compatible(task, w.cplex);
  if (rc) return rc;
  // needgeneric can answer 1 and also leave a failure in rc, so rc is tested even after generic
  // names were chosen.
  if (!generic && needgeneric(task, &rc)) generic = 1;
  if (rc) return rc;
  w.generic = generic;
  int32_t maxlen = 0;
  rc = KVR_getmaxnamelen(task, &maxlen);
  if (rc) return rc;
  // The longest name in the task sets the scale, with a floor of 1024. The line buffer holds three
  // names of that length plus 2051 characters for padding, keywords and a number.
  const int32_t L = std::max(maxlen, 1024);
  w.linecap = 3 * static_cast<size_t>(L) + 2051;
  w.namecap = L + 1;
  sysenv *sys = task->sys;
  w.line = sysenv_allocn<char>(sys, kSrc, __LINE__, w.linecap);
  for (auto &n : w.names) n = sysenv_allocn<char>(sys, kSrc, __LINE__, static_cast<size_t>(w.namecap));
  if (!w.line || !w.names[0] || !w.names[1] || !w.names[2])
    rc = rescode_report_err_space(kSrc, __LINE__, task);
  else
    rc = writebody(w);
  // No return stands between the allocations and these calls, so the buffers are released whether
  // writebody succeeded or not.
  sysenv_free(sys, kSrc, __LINE__, w.line);
  for (auto &n : w.names) sysenv_free(sys, kSrc, __LINE__, n);
  if (rc) return rc;
  // Push the buffered bytes into the stream so that a failure shows here.
  if (!w.status) w.status = sysfile_flush(file);
  rc = kovrasys_sysrescode(w.status);
  if (rc == KVR_RES_ERR_SPACE) rescode_report_err_space(kSrc, __LINE__, task);
  return rc;
}
