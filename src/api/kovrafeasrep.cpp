#include "api/kovrafeasrep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "api/kovra.h"
#include "api/kovradat.h"
#include "api/kovrainfo.h"
#include "api/kovrainput.h"
#include "api/kovralog.h"
#include "api/kovranam.h"
#include "api/kovraparam.h"
#include "api/kovraqterm.h"
#include "api/kovrasol.h"
#include "api/kovrasys.h"
#include "api/msgtxt.h"
#include "api/rescode.h"

static const char *const kSrc = "src/api/kovrafeasrep";

void kovrafeasrep_copyinfo(kvrtaskt *target, kvrtaskt *source) {
  *kovrainfo_store(target) = *kovrainfo_store(source);
}

namespace {

constexpr double kInf = 1e30;
// Bound changes smaller than this are made but not logged.
constexpr double kLogTol = 1e-8;
// Digits of the numbers in the bound lines and of the penalty objective.
constexpr int32_t kBoundDigits = 2;
constexpr int32_t kPenaltyDigits = 12;

// First failing code of a chain of calls: a call runs only while all before
// it succeeded.
struct chain {
  KVRrescode_enum r = KVR_RES_OK;
  template <typename F>
  chain &operator()(F f) {
    if (r == KVR_RES_OK) r = f();
    return *this;
  }
};

// Elastic variables of one group: free to grow (LO at 0) with the group's
// weight as cost, or fixed at 0 and free of cost where the weight is
// negative. A NULL weight array weighs every element 1.0.
void elastic(int32_t count, const double *weights, int32_t *bk, double *bl, double *bu,
             double *cost) {
  for (int32_t k = 0; k < count; ++k) {
    const bool hard = weights && weights[k] < 0.0;
    bk[k] = hard ? KVR_BK_FX : KVR_BK_LO;
    bl[k] = 0.0;
    bu[k] = hard ? 0.0 : kInf;
    cost[k] = !weights ? 1.0 : std::max(weights[k], 0.0);
  }
}

struct saved {
  int32_t optimizer = 0, sense = 0;
  double cfix = 0.0;
  double *c = nullptr;
  int32_t *bkx = nullptr;
  double *blx = nullptr, *bux = nullptr;
};

// The problem of least weighted bound violation, in place: every row i gets
// v_i - w_i added, every variable j loses its bounds to two rows
// x_j + p_j >= blx_j and x_j - q_j <= bux_j, and the elastics' weighted sum
// is minimized. Scratch arrays are given by the caller.
struct scratch {
  int32_t *subi, *subj, *bk;
  double *val, *bl, *bu, *cost;
};

KVRrescode_enum buildpenalty(kvrtaskt *task, int32_t m, int32_t n, const saved &s,
                             const double *wlc, const double *wuc, const double *wlx,
                             const double *wux, const scratch &w) {
  const int32_t vbase = n, wbase = n + m, pbase = n + 2 * m, qbase = 2 * n + 2 * m;
  const int32_t nall = 3 * n + 2 * m;
  chain c;
  c([&] { return KVR_appendvars(task, 2 * m); });
  for (int32_t i = 0; i < m; ++i) {
    w.subi[2 * i] = w.subi[2 * i + 1] = i;
    w.subj[2 * i] = vbase + i;
    w.val[2 * i] = 1.0;
    w.subj[2 * i + 1] = wbase + i;
    w.val[2 * i + 1] = -1.0;
  }
  c([&] { return KVR_putaijlist64(task, 2 * static_cast<int64_t>(m), w.subi, w.subj, w.val); });
  // Costs, by variable: 0 for the task's own, then the elastics' weights.
  std::fill_n(w.cost, n, 0.0);
  elastic(m, wlc, w.bk, w.bl, w.bu, w.cost + vbase);
  elastic(m, wuc, w.bk + m, w.bl + m, w.bu + m, w.cost + wbase);
  c([&] { return KVR_putvarboundslice(task, vbase, vbase + 2 * m, w.bk, w.bl, w.bu); });
  c([&] { return KVR_appendcons(task, 2 * n); });
  c([&] { return KVR_appendvars(task, 2 * n); });
  c([&] { return KVR_putvarboundsliceconst(task, 0, n, KVR_BK_FR, -kInf, kInf); });
  for (int32_t j = 0; j < n; ++j) {
    const int32_t k = s.bkx[j];
    const bool lower = k == KVR_BK_LO || k == KVR_BK_FX || k == KVR_BK_RA;
    const bool upper = k == KVR_BK_UP || k == KVR_BK_FX || k == KVR_BK_RA;
    w.bk[j] = lower ? KVR_BK_LO : KVR_BK_FR;
    w.bl[j] = lower ? s.blx[j] : 0.0;
    w.bu[j] = lower ? kInf : 0.0;
    w.bk[n + j] = upper ? KVR_BK_UP : KVR_BK_FR;
    w.bl[n + j] = upper ? -kInf : 0.0;
    w.bu[n + j] = upper ? s.bux[j] : 0.0;
  }
  c([&] { return KVR_putconboundslice(task, m, m + 2 * n, w.bk, w.bl, w.bu); });
  for (int32_t j = 0; j < n; ++j) {
    int32_t *si = w.subi + 4 * j, *sj = w.subj + 4 * j;
    double *v = w.val + 4 * j;
    si[0] = si[1] = m + j;
    sj[0] = j, v[0] = 1.0;
    sj[1] = pbase + j, v[1] = 1.0;
    si[2] = si[3] = m + n + j;
    sj[2] = j, v[2] = 1.0;
    sj[3] = qbase + j, v[3] = -1.0;
  }
  c([&] { return KVR_putaijlist64(task, 4 * static_cast<int64_t>(n), w.subi, w.subj, w.val); });
  elastic(n, wlx, w.bk, w.bl, w.bu, w.cost + pbase);
  elastic(n, wux, w.bk + n, w.bl + n, w.bu + n, w.cost + qbase);
  c([&] { return KVR_putvarboundslice(task, pbase, nall, w.bk, w.bl, w.bu); });
  if (c.r != KVR_RES_OK) return c.r;
  kovradat_putobjsense(task, KVR_OBJECTIVE_SENSE_MINIMIZE);
  c([&] { return KVR_putcfix(task, 0.0); });
  c([&] { return KVR_putcslice(task, 0, nall, w.cost); });
  return c.r;
}

// The solution to repair from: basic, else interior (optimal), else
// integer (integer optimal); -1 when none.
int32_t chosensolution(kvrtaskt *task) {
  if (kovrasol_isdefined(task, KVR_SOL_BAS) &&
      kovrasol_getsolsta(task, KVR_SOL_BAS) == KVR_SOL_STA_OPTIMAL)
    return KVR_SOL_BAS;
  if (kovrasol_isdefined(task, KVR_SOL_ITR) &&
      kovrasol_getsolsta(task, KVR_SOL_ITR) == KVR_SOL_STA_OPTIMAL)
    return KVR_SOL_ITR;
  if (kovrasol_isdefined(task, KVR_SOL_ITG) &&
      kovrasol_getsolsta(task, KVR_SOL_ITG) == KVR_SOL_STA_INTEGER_OPTIMAL)
    return KVR_SOL_ITG;
  return -1;
}

// Widens the bounds of the m constraints to their activities xc; the
// changes are logged.
KVRrescode_enum repaircons(kvrtaskt *task, int32_t m, const double *xc) {
  chain c;
  for (int32_t i = 0; i < m && c.r == KVR_RES_OK; ++i) {
    const char *name = kovranam_getconname(task, i);
    const int32_t at = static_cast<int32_t>(kovrasys_userindex(task, i));
    int32_t bk = 0;
    double bl = 0.0, bu = 0.0;
    c([&] { return KVR_getconbound(task, i, &bk, &bl, &bu); });
    if (c.r != KVR_RES_OK) break;
    if (bk == KVR_BK_FX) {
      if (std::fabs(xc[i] - bl) > kLogTol)
        msgtxt_repairconfx(task, kBoundDigits, bl, name, at, kBoundDigits, xc[i] - bl);
      c([&] { return KVR_putconbound(task, i, KVR_BK_FX, xc[i], xc[i]); });
      continue;
    }
    if (bk == KVR_BK_LO || bk == KVR_BK_RA) {
      const double lo = std::min(bl, xc[i]);
      if (lo < bl) {
        if (lo < bl - kLogTol)
          msgtxt_repairconlo(task, kBoundDigits, bl, name, at, kBoundDigits, bl - lo);
        c([&] { return KVR_putconbound(task, i, bk, lo, bu); });
      }
    }
    c([&] { return KVR_getconbound(task, i, &bk, &bl, &bu); });
    if (c.r == KVR_RES_OK && (bk == KVR_BK_UP || bk == KVR_BK_RA)) {
      const double up = std::max(bu, xc[i]);
      if (up > bu) {
        // The same threshold as the other lines: an interior point's tiny
        // excess is widened but not announced.
        if (up > bu + kLogTol)
          msgtxt_repairconup(task, kBoundDigits, bu, name, at, kBoundDigits, up - bu);
        c([&] { return KVR_putconbound(task, i, bk, bl, up); });
      }
    }
  }
  return c.r;
}

// Widens the saved bounds of the n variables to x; the changes are logged
// and written back by the restore.
void repairvars(kvrtaskt *task, int32_t n, const double *x, saved *s) {
  for (int32_t j = 0; j < n; ++j) {
    const char *name = kovranam_getvarname(task, j);
    const int32_t at = static_cast<int32_t>(kovrasys_userindex(task, j));
    const int32_t bk = s->bkx[j];
    double &bl = s->blx[j], &bu = s->bux[j];
    if (bk == KVR_BK_FX) {
      if (x[j] < bl - kLogTol || x[j] >= bu + kLogTol)
        msgtxt_repairvarfx(task, kBoundDigits, bl, name, at, kBoundDigits, x[j] - bl);
      bl = bu = x[j];
      continue;
    }
    if (bk == KVR_BK_LO || bk == KVR_BK_RA) {
      const double lo = std::min(bl, x[j]);
      if (lo <= bl - kLogTol)
        msgtxt_repairvarlo(task, kBoundDigits, bl, name, at, kBoundDigits, bl - lo);
      if (lo < bl) bl = lo;
    }
    if (bk == KVR_BK_UP || bk == KVR_BK_RA) {
      const double up = std::max(bu, x[j]);
      if (up >= bu + kLogTol)
        msgtxt_repairvarup(task, kBoundDigits, bu, name, at, kBoundDigits, up - bu);
      if (up > bu) bu = up;
    }
  }
}

// Solves the penalty problem and repairs the bounds from its solution.
KVRrescode_enum solveandrepair(kvrtaskt *task, int32_t m, int32_t n, saved *s) {
  KVRrescode_enum r = KVR_putintparam(
      task, KVR_IPAR_OPTIMIZER, kovraparam_getintvalue(task, KVR_IPAR_PRIMAL_REPAIR_OPTIMIZER));
  if (r == KVR_RES_OK) r = KVR_optimizetrm(task, nullptr);
  if (r != KVR_RES_OK) return r;
  const int32_t w = chosensolution(task);
  if (w < 0) return rescode_report_err_repair_optimization_failed(kSrc, __LINE__, task);
  KVR_onesolutionsummary(task, KVR_STREAM_MSG, w);
  double penalty = 0.0;
  r = KVR_getprimalobj(task, w, &penalty);
  if (r != KVR_RES_OK) return r;
  kovrainfo_putdinf(task, KVR_DINF_PRIMAL_REPAIR_PENALTY_OBJ, penalty);

  // The rows' activities without the elastics' part.
  const int32_t numvar = kovradat_getnumvar(task);
  {
    kovradat_arrays b(task);
    double *zeros = b.get<double>(numvar - n);
    if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
    r = KVR_putxxslice(task, w, n, numvar, zeros);
  }
  double *xc = nullptr, *xx = nullptr;
  if (r == KVR_RES_OK)
    r = kovrasol_getsolutionptrs(task, w, nullptr, nullptr, nullptr, nullptr, nullptr, &xc, &xx,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (r == KVR_RES_OK) r = kovrasol_computeactivity(task, w, xc, nullptr, nullptr, 1.0, nullptr);
  if (r != KVR_RES_OK) return r;

  msgtxt_penaltyobjective(task, kPenaltyDigits, penalty);
  msgtxt_repairingbounds(task);
  r = repaircons(task, m, xc);
  if (r == KVR_RES_OK) repairvars(task, n, xx, s);
  return r;
}

}  // namespace

KVRrescode_enum KVR_primalrepair(kvrtask_t task, const double *wlc, const double *wuc,
                                 const double *wlx, const double *wux) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = KVR_RES_OK;
  if (kovradat_getnumqobjnz(task) > 0 || kovradat_hasqcon(task))
    r = rescode_report_err_repair_invalid_problem(kSrc, __LINE__, task);
  if (r == KVR_RES_OK) r = kovralog_callbackevent(task, KVR_CALLBACK_BEGIN_PRIMAL_REPAIR);
  const int32_t m = kovradat_getnumcon(task), n = kovradat_getnumvar(task);
  // The penalty problem has 3n + 2m variables and m + 2n constraints.
  if (r == KVR_RES_OK && 3 * static_cast<int64_t>(n) + 2 * static_cast<int64_t>(m) > INT32_MAX)
    r = rescode_report_err_space(kSrc, __LINE__, task);

  kovradat_arrays b(task);
  saved s;
  scratch w{};
  if (r == KVR_RES_OK) {
    kovrasol_deleteall(task);
    const int64_t lists = std::max(2 * static_cast<int64_t>(m), 4 * static_cast<int64_t>(n));
    const int64_t bounds = std::max<int64_t>(2 * static_cast<int64_t>(m), 2 * n);
    s.c = b.get<double>(n);
    s.bkx = b.get<int32_t>(n);
    s.blx = b.get<double>(n);
    s.bux = b.get<double>(n);
    w.subi = b.get<int32_t>(lists);
    w.subj = b.get<int32_t>(lists);
    w.val = b.get<double>(lists);
    w.bk = b.get<int32_t>(bounds);
    w.bl = b.get<double>(bounds);
    w.bu = b.get<double>(bounds);
    w.cost = b.get<double>(3 * static_cast<int64_t>(n) + 2 * static_cast<int64_t>(m));
    if (!b.ok()) r = rescode_report_err_space(kSrc, __LINE__, task);
  }
  if (r == KVR_RES_OK) {
    s.optimizer = kovraparam_getintvalue(task, KVR_IPAR_OPTIMIZER);
    s.sense = kovradat_getobjsense(task);
    const taskdata &d = task->data;
    s.cfix = d.cfix;
    std::copy_n(d.c, n, s.c);
    std::copy_n(d.bkx, n, s.bkx);
    std::copy_n(d.blx, n, s.blx);
    std::copy_n(d.bux, n, s.bux);

    r = buildpenalty(task, m, n, s, wlc, wuc, wlx, wux, w);
    if (r == KVR_RES_OK) r = solveandrepair(task, m, n, &s);
    if (r != KVR_RES_OK) kovrainfo_putdinf(task, KVR_DINF_PRIMAL_REPAIR_PENALTY_OBJ, -1.0);

    // The task as it came, but for the repaired bounds and the solution.
    chain c;
    c([&] { return kovradat_removelastcons(task, kovradat_getnumcon(task) - m); });
    c([&] { return kovradat_removelastvars(task, kovradat_getnumvar(task) - n); });
    c([&] { return KVR_putintparam(task, KVR_IPAR_OPTIMIZER, s.optimizer); });
    kovradat_putobjsense(task, s.sense);
    c([&] { return KVR_putcfix(task, s.cfix); });
    c([&] { return KVR_putcslice(task, 0, n, s.c); });
    c([&] { return KVR_putvarboundslice(task, 0, n, s.bkx, s.blx, s.bux); });
    if (r == KVR_RES_OK) r = c.r;
  }
  KVR_checkmemtask(task, kSrc, __LINE__);
  kovralog_callbackevent(task, KVR_CALLBACK_END_PRIMAL_REPAIR);
  return r;
}
