/*
 * Prints a report on one solution of a task: status, objectives, violations, status keys and, if
 * asked for, the condition of the basis and a list of large violations. KVR_analyzesolution runs
 * these steps in order and carries the first error in r, which skips the steps after it.
 * Constraints, variables, matrix variables and cones are handled alike through the table kKinds
 * and one set of index and violation arrays. Those arrays hold either primal or dual violations,
 * so each result has to be printed before the next is computed.
 */
#include "api/kovraanasol.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "api/kovra.h"
#include "api/kovrabas.h"
#include "api/kovrabuf.h"
#include "api/kovradat.h"
#include "api/kovradef.h"
#include "api/kovranam.h"
#include "api/kovraparam.h"
#include "api/kovrasol.h"
#include "api/rescode.h"

static const char *const kSrc = "src/api/kovraanasol";

namespace {

constexpr const char *kPad = "";

// The violations of one kind, primal or dual.
using violfn = KVRrescode_enum (*)(kvrtask_t, int32_t, int32_t, const int32_t *, double *);

// Describes one kind of item, so that the same loops can handle all four. The primal and dual
// functions share one signature and are called with a full index list.
struct kind {
  const char *row;    // row of the summary table
  const char *list;   // title of the list of violated items
  int32_t nameclass;  // name class of the items
  violfn primal, dual;
};

// The order must match counts, since position k also selects n[k], index[k] and viol[k]. The name
// classes run 0, 1, 3, 2 and so cannot be replaced by the position.
const kind kKinds[4] = {
    {"Constraints", "Constraints", 0, KVR_getpviolcon, KVR_getdviolcon},
    {"Variables", "Scalar variables", 1, KVR_getpviolvar, KVR_getdviolvar},
    {"Symmetric matrix variables", "Symmetric matrix variables", 3, KVR_getpviolbarvar,
     KVR_getdviolbarvar},
    {"Cones", "Cones", 2, KVR_getpviolcones, KVR_getdviolcones},
};

// The item counts of the four kinds.
void counts(const kvrtaskt *task, int32_t *n) {
  n[0] = task->data.numcon;
  n[1] = task->data.numvar;
  n[2] = task->data.numbarvar;
  n[3] = task->data.numcone;
}

// Scratch of the four kinds: an index list 0 .. n-1 and a violation array each.
class kindarrays {
 public:
  explicit kindarrays(kvrtaskt *task) : task_(task) {}
  // Also runs when make failed halfway or was never called, which is why the pointers start as
  // null.
  ~kindarrays() {
    for (int32_t k = 0; k < 4; ++k) {
      kovrabuf_rel(kSrc, __LINE__, task_, &index[k]);
      kovrabuf_rel(kSrc, __LINE__, task_, &viol[k]);
    }
  }
  kindarrays(const kindarrays &) = delete;
  kindarrays &operator=(const kindarrays &) = delete;
  KVRrescode_enum make(const int32_t *n) {
    KVRrescode_enum r = KVR_RES_OK;
    for (int32_t k = 0; k < 4; ++k) {
      index[k] = kovrabuf_get<int32_t>(kSrc, __LINE__, task_, n[k], &r);
      viol[k] = kovrabuf_get<double>(kSrc, __LINE__, task_, n[k], &r);
    }
    return r;
  }
  // Needs a successful make with the same counts, as it writes n[k] entries into each list.
  void fill(const int32_t *n) {
    for (int32_t k = 0; k < 4; ++k)
      for (int32_t i = 0; i < n[k]; ++i) index[k][i] = i;
  }
  int32_t *index[4] = {};
  double *viol[4] = {};

 private:
  kvrtaskt *task_;
};

// Asks for the violations of all items of each kind, so viol[k][i] belongs to item i. Kinds
// without items are skipped. A new call overwrites the earlier values, whether they were primal or
// dual.
KVRrescode_enum violations(kvrtaskt *task, int32_t whichsol, bool primal, const int32_t *n,
                           kindarrays &a) {
  a.fill(n);
  KVRrescode_enum r = KVR_RES_OK;
  for (int32_t k = 0; k < 4 && r == KVR_RES_OK; ++k)
    if (n[k] > 0)
      r = (primal ? kKinds[k].primal : kKinds[k].dual)(task, whichsol, n[k], a.index[k], a.viol[k]);
  return r;
}

KVRrescode_enum summary(kvrtaskt *task, int32_t stream, const char *title, const int32_t *n,
                        const kindarrays &a) {
  KVRrescode_enum r = KVR_echotask(task, stream, "%-2s%s", kPad, title);
  if (r == KVR_RES_OK)
    r = KVR_echotask(task, stream, "  %-30s  %-16s  %-16s\n", kPad, "Max viol's", "Sum viol's");
  for (int32_t k = 0; k < 4 && r == KVR_RES_OK; ++k) {
    double mx = 0.0, sum = 0.0;
    for (int32_t i = 0; i < n[k]; ++i) {
      // Signs are removed first, so that opposite violations do not cancel: -3 and 1 give a
      // maximum of 3 and a sum of 4. A kind without items prints zeros.
      mx = std::max(mx, std::fabs(a.viol[k][i]));
      sum += std::fabs(a.viol[k][i]);
    }
    r = KVR_echotask(task, stream, "  %-30s: %-16.2e  %-16.2e\n", kKinds[k].row, mx, sum);
  }
  return r;
}

KVRrescode_enum lists(kvrtaskt *task, int32_t stream, const int32_t *n, kindarrays &a,
                      double tol) {
  KVRrescode_enum r = KVR_RES_OK;
  for (int32_t k = 0; k < 4 && r == KVR_RES_OK; ++k)
    r = kovraanasol_printviolations(task, stream, kKinds[k].nameclass, n[k], a.viol[k], a.index[k],
                                 tol, kKinds[k].list);
  return r;
}


}  // namespace

// Lists the items whose violation exceeds tol, largest first. The entry violations[e] belongs to
// the item index[e], and neither array is changed.
KVRrescode_enum kovraanasol_printviolations(kvrtaskt *task, int32_t stream, int32_t nameclass,
                                         int32_t n, double *violations, int32_t *index,
                                         double tol, const char *title) {
  if (n <= 0) return KVR_RES_OK;
  KVRrescode_enum r = KVR_RES_OK;
  int32_t *order = kovrabuf_get<int32_t>(kSrc, __LINE__, task, n, &r);
  int32_t width = 0;
  if (r == KVR_RES_OK) r = KVR_getmaxnamelen(task, &width);
  if (r == KVR_RES_OK) {
    for (int32_t k = 0; k < n; ++k) order[k] = k;
    // Sorts positions instead of the values, which keeps the violations and index arrays paired.
    std::sort(order, order + n, [&](int32_t x, int32_t y) { return violations[x] < violations[y]; });
    bool head = false;
    // The order is ascending, so walking back from the end gives the largest violation first.
    for (int32_t k = n - 1; k >= 0 && r == KVR_RES_OK; --k) {
      const int32_t e = order[k];
      // The comparison is strict: a violation equal to tol is not listed.
      if (!(violations[e] > tol)) continue;
      // The title and heading wait for the first item to be listed, so a kind with no large
      // violations prints nothing.
      if (!head) {
        head = true;
        r = KVR_echotask(task, stream, "\n%4s%s\n", kPad, title);
        if (r == KVR_RES_OK)
          r = KVR_echotask(task, stream, "%4s%-*s  %-8s  %-12s\n", kPad, width, "Name", "Index",
                           "Violation");
        if (r != KVR_RES_OK) break;
      }
      const std::string name = kovranam_escaped(kovranam_getname(task, nameclass, index[e]));
      r = KVR_echotask(task, stream, "%4s%-*s  %-8d  %-12.2e\n", kPad, width, name.c_str(),
                       index[e], violations[e]);
    }
  }
  // Reached on failure too, since the loop ends through r or break and not by returning.
  kovrabuf_rel(kSrc, __LINE__, task, &order);
  return r;
}

KVRrescode_enum KVR_analyzesolution(kvrtask_t task, int32_t whichstream, int32_t whichsol) {
  KVRrescode_enum r = kovradef_checktask(task);
  if (r != KVR_RES_OK) return r;
  // The index is checked before kovrasol_isdefined uses it.
  if (whichsol < 0 || whichsol > 2)
    return rescode_report_err_invalid_whichsol(kSrc, __LINE__, task, whichsol);
  if (!kovrasol_isdefined(task, whichsol))
    return rescode_report_err_undef_solution(kSrc, __LINE__, task, whichsol);
  const int32_t stream = whichstream;
  r = KVR_echotask(task, stream, "\n\nSolution analyser\n");
  const int32_t solsta = kovrasol_getsolsta(task, whichsol);
  // A certificate of primal infeasibility is made of dual values, so the primal objective and
  // primal violations are left out. A dual infeasibility certificate is the mirror case and drops
  // the dual part, as does the integer solution, which has no dual.
  const bool pcert = solsta == KVR_SOL_STA_PRIM_INFEAS_CER;
  const bool dcert = solsta == KVR_SOL_STA_DUAL_INFEAS_CER;
  const bool hasdual = whichsol != KVR_SOL_ITG && !dcert;
  char text[KVR_MAX_STR_LEN];
  if (r == KVR_RES_OK) r = KVR_prostatostr(task, kovrasol_getprosta(task, whichsol), text);
  if (r == KVR_RES_OK) r = KVR_echotask(task, stream, "  %-30s: %-s\n", "Problem status", text);
  if (r == KVR_RES_OK) r = KVR_solstatostr(task, solsta, text);
  if (r == KVR_RES_OK) r = KVR_echotask(task, stream, "  %-30s: %-s\n", "Solution status", text);
  double p = 0.0, d = 0.0;
  if (r == KVR_RES_OK) r = KVR_getprimalobj(task, whichsol, &p);
  if (r == KVR_RES_OK) r = KVR_echotask(task, stream, "\n");
  if (r == KVR_RES_OK && !pcert)
    r = KVR_echotask(task, stream, "  %-30s: %-18.10e\n", "Primal objective", p);
  if (r == KVR_RES_OK && hasdual) {
    r = KVR_getdualobj(task, whichsol, &d);
    if (r == KVR_RES_OK && !pcert) {
      const double gap = std::fabs(d - p);
      r = KVR_echotask(task, stream, "  %-30s: %-18.10e\n", "Dual objective", d);
      if (r == KVR_RES_OK)
        r = KVR_echotask(task, stream, "  %-30s: %-18.2e\n", "Absolute duality gap", gap);
      // The divisor is the smaller objective magnitude but at least 1. Objectives of 100 and 99
      // give 1/99, about 0.0101, while 0.5 and 0.4 give 0.1/1, so values near zero do not inflate
      // the result.
      if (r == KVR_RES_OK)
        r = KVR_echotask(task, stream, "  %-30s: %-18.2e\n", "Relative duality gap",
                         gap / std::max(1.0, std::min(std::fabs(p), std::fabs(d))));
    }
  }
  if (r == KVR_RES_OK) r = KVR_echotask(task, stream, "\n");

  int32_t n[4];
  counts(task, n);
  // Built even if an earlier step failed. In that case make is skipped and the destructor finds
  // only null pointers.
  kindarrays a(task);
  if (r == KVR_RES_OK) r = a.make(n);
  if (r == KVR_RES_OK && !pcert) {
    // The summary has to follow at once, because the dual pass below reuses the same arrays.
    r = violations(task, whichsol, true, n, a);
    if (r == KVR_RES_OK)
      r = summary(task, stream,
                  dcert ? "Dual infeasibility certificate analysis.\n"
                        : "Primal solution analysis.\n",
                  n, a);
  }
  if (r == KVR_RES_OK && hasdual) {
    r = violations(task, whichsol, false, n, a);
    if (r == KVR_RES_OK) r = KVR_echotask(task, stream, "\n");
    if (r == KVR_RES_OK)
      r = summary(task, stream,
                  pcert ? "Primal infeasibility certificate analysis.\n"
                        : "Dual solution analysis.\n",
                  n, a);
  }

  if (r == KVR_RES_OK) r = KVR_echotask(task, stream, "\n  Solution status key statistics.\n");
  if (r == KVR_RES_OK)
    r = KVR_echotask(task, stream, "%2s%-30s  %-12s  %-12s  %-12s\n", kPad, "Type",
                     "#Constraints", "#Variables", "Total");
  if (r == KVR_RES_OK) {
    static const struct {
      int32_t key;
      const char *name;
    } keys[] = {{KVR_SK_BAS, "Basic"}, {KVR_SK_SUPBAS, "Super basic"}, {KVR_SK_LOW, "At lower"},
                {KVR_SK_UPR, "At upper"}, {KVR_SK_FIX, "Fixed"}, {KVR_SK_UNK, "Unknown"}};
    // Either array may be null. The loops below then do not run, and the count stays 0 for every
    // key.
    const int32_t *skc = kovrasol_getskc(task, whichsol), *skx = kovrasol_getskx(task, whichsol);
    for (const auto &k : keys) {
      if (r != KVR_RES_OK) break;
      int32_t nc = 0, nv = 0;
      for (int32_t i = 0; skc && i < n[0]; ++i) nc += skc[i] == k.key;
      for (int32_t j = 0; skx && j < n[1]; ++j) nv += skx[j] == k.key;
      r = KVR_echotask(task, stream, "%2s%-30s  %-12d  %-12d  %-12d\n", kPad, k.name, nc, nv,
                       nc + nv);
    }
  }

  // The basis matrix belongs to the basic solution only, and its norms are estimated only when the
  // parameter asks for it.
  if (r == KVR_RES_OK && whichsol == KVR_SOL_BAS &&
      kovraparam_getintvalue(task, KVR_IPAR_ANA_SOL_BASIS) != 0) {
    r = KVR_echotask(task, stream, "\n  Basis matrix condition number.\n");
    if (r == KVR_RES_OK) {
      double nb = -1.0, ni = -1.0;
      r = KVR_basiscond(task, &nb, &ni);
      if (r == KVR_RES_OK) r = KVR_echotask(task, stream, "    Estimated 1 norm            : %-12.2e\n", nb);
      if (r == KVR_RES_OK) r = KVR_echotask(task, stream, "    Estimated 1 norm of inverse : %-12.2e\n", ni);
      if (r == KVR_RES_OK) r = KVR_echotask(task, stream, "    Estimated condition number  : %-12.2e\n", nb * ni);
      // The blank lines are printed even if the estimate failed. The result is kept apart in w so
      // that it cannot replace the earlier error.
      const KVRrescode_enum w = KVR_echotask(task, stream, "\n\n");
      if (r == KVR_RES_OK) r = w;
    }
  }

  if (r == KVR_RES_OK && kovraparam_getintvalue(task, KVR_IPAR_ANA_SOL_PRINT_VIOLATED) != 0) {
    const double tol = kovraparam_getdouvalue(task, KVR_DPAR_ANA_SOL_INFEAS_TOL);
    r = KVR_echotask(task, stream, "\n%2s%-30s: %-12.2e\n", kPad, "Violations tolerance", tol);
    if (r == KVR_RES_OK && !pcert) {
      // Computed again because the arrays may hold the dual values from the summary above.
      r = violations(task, whichsol, true, n, a);
      if (r == KVR_RES_OK) r = KVR_echotask(task, stream, "\n");
      if (r == KVR_RES_OK) r = KVR_echotask(task, stream, "%-2s%s", kPad, "Large primal solution violations.\n");
      if (r == KVR_RES_OK) r = lists(task, stream, n, a, tol);
    }
    if (r == KVR_RES_OK && hasdual) {
      r = violations(task, whichsol, false, n, a);
      if (r == KVR_RES_OK) r = KVR_echotask(task, stream, "\n");
      if (r == KVR_RES_OK)
        r = KVR_echotask(task, stream, "%-2s%s", kPad,
                         pcert ? "Large primal infeasibility certificate violations.\n"
                               : "Large dual solution violations.\n");
      if (r == KVR_RES_OK) r = lists(task, stream, n, a, tol);
    }
  }
  // The closing line is attempted even after an error, and its own result is returned only when
  // everything before it succeeded.
  const KVRrescode_enum last = KVR_echotask(task, stream, "\n");
  return r != KVR_RES_OK ? r : last;
}
