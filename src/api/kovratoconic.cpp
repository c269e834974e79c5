// KVR_toconic: the quadratic terms of a task rewritten in place, through the
// public task interface, as linear rows, new variables and rotated
// quadratic cones. A term reads linear + 0.5 x'Qx <= rhs after its sign is
// set; three simple shapes of Q need no factorization:
//   A  diagonal, nothing negative: a >= 0.5 ||y||^2 with y_j = sqrt(q_jj) x_j;
//   B  diagonal, one negative entry q_f, no linear part, rhs 0:
//      2 (sqrt|q_f| x_f)^2 >= ||y||^2 over all diagonal entries;
//   C  one off-diagonal entry o <= 0, no negative diagonal, no linear part,
//      rhs <= 0: 2 (sqrt(-o) x_p)(sqrt(-o) x_q) >= ||y||^2 + (-2 rhs);
// any other shape is factored (F'F = Q, y = F x) as in the conic form of
// optimize.
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "api/kovra.h"
#include "api/kovrainfo.h"
#include "api/kovralog.h"
#include "api/kovraqo.h"
#include "api/kovrasys.h"
#include "api/rescode.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"

static const char *const kSrc = "src/api/kovratoconic";

namespace {

const double kInf = 1e30;

KVRrescode_enum notpsd(kvrtaskt *task, int32_t term) {
  return term < 0 ? rescode_report_err_toconic_objective_not_psd(kSrc, __LINE__, task)
                  : rescode_report_err_toconic_constr_q_not_psd(kSrc, __LINE__, task, term);
}

// Appends count rows FX at rhs and count variables with key bk at bounds
// (lo, up), answering the first new row and variable.
KVRrescode_enum appendblock(kvrtaskt *task, int32_t rows, int32_t vars, double rhs,
                            int32_t bk, double lo, double up, int32_t *row, int32_t *var) {
  // The counts are read before anything is appended: new rows and variables go at the end, so the
  // old count is the first new index. Both are answered even when rows or vars is 0, so row and
  // var are overwritten by every call.
  KVRrescode_enum r = KVR_getnumcon(task, row);
  if (r == KVR_RES_OK) r = KVR_getnumvar(task, var);
  if (r == KVR_RES_OK && rows > 0) r = KVR_appendcons(task, rows);
  if (r == KVR_RES_OK && rows > 0)
    r = KVR_putconboundsliceconst(task, *row, *row + rows, KVR_BK_FX, rhs, rhs);
  if (r == KVR_RES_OK && vars > 0) r = KVR_appendvars(task, vars);
  if (r == KVR_RES_OK && vars > 0) r = KVR_putvarboundsliceconst(task, *var, *var + vars, bk, lo, up);
  return r;
}

// One row y_k = sqrt|q_jj| x_j per diagonal entry, in triplet order; the
// y's join the member list.
KVRrescode_enum diagrows(kvrtaskt *task, int64_t nnz, const int32_t *subi, const int32_t *subj,
                         const double *val, std::vector<int32_t> &members) {
  int32_t count = 0;
  for (int64_t t = 0; t < nnz; ++t) count += subi[t] == subj[t] ? 1 : 0;
  if (count == 0) return KVR_RES_OK;
  int32_t row = 0, var = 0;
  KVRrescode_enum r = appendblock(task, count, count, 0.0, KVR_BK_FR, -kInf, kInf, &row, &var);
  if (r != KVR_RES_OK) return r;
  std::vector<int64_t> ptrb(static_cast<size_t>(count)), ptre(static_cast<size_t>(count));
  std::vector<int32_t> sub;
  std::vector<double> v;
  int32_t k = 0;
  for (int64_t t = 0; t < nnz; ++t) {
    if (subi[t] != subj[t]) continue;
    // Row k holds sqrt|q_jj| x_j - y_k = 0. With an entry 4 on x_3 it reads 2 x_3 - y_k = 0, so
    // y_k^2 is 4 x_3^2. The absolute value matters for shape B, where the negative entry gets a y
    // too.
    ptrb[k] = static_cast<int64_t>(sub.size());
    sub.push_back(subi[t]);
    v.push_back(std::sqrt(std::fabs(val[t])));
    sub.push_back(var + k);
    v.push_back(-1.0);
    ptre[k] = static_cast<int64_t>(sub.size());
    members.push_back(var + k);
    ++k;
  }
  return KVR_putarowslice64(task, row, row + count, ptrb.data(), ptre.data(), sub.data(),
                            v.data());
}

// Appends the row lin + 1.0 a = rhs (FX).
KVRrescode_enum linearrow(kvrtaskt *task, int32_t a, double rhs, const std::vector<int32_t> &lidx,
                          const std::vector<double> &lval) {
  // Solved for a, the row says a = rhs - lin. Together with b = 1 the cone 2 a b >= ||y||^2 then
  // gives back lin + 0.5 ||y||^2 <= rhs.
  int32_t row = 0, var = 0;
  KVRrescode_enum r = appendblock(task, 1, 0, rhs, 0, 0, 0, &row, &var);
  if (r != KVR_RES_OK) return r;
  std::vector<int32_t> sub(lidx);
  std::vector<double> v(lval);
  sub.push_back(a);
  v.push_back(1.0);
  return KVR_putarow(task, row, static_cast<int32_t>(sub.size()), sub.data(), v.data());
}

// Turns one term into a single cone over a, b and the y's. term is the constraint index or -1 for
// the objective, and f is used only when no simple shape fits. lidx and lval are copies, but val
// is changed in place, so the caller must fill it anew for each term. The original row is left
// alone; convert empties it later.
KVRrescode_enum convertterm(kvrtaskt *task, int32_t term, int64_t nnz, std::vector<int32_t> &subi,
                            std::vector<int32_t> &subj, std::vector<double> &val, double rhs,
                            std::vector<int32_t> lidx, std::vector<double> lval, int32_t keep,
                            qofactor *f) {
  // A term bounded from below is negated as a whole to read as <=: x - x^2 >= -3 becomes -x + x^2
  // <= 3.
  if (!keep) {
    for (double &v : lval) v = -v;
    for (int64_t t = 0; t < nnz; ++t) val[t] = -val[t];
    rhs = -rhs;
  }
  int32_t negdiag = 0, offdiag = 0, fvar = -1, p = -1, q = -1;
  double qf = 0.0, o = 0.0;
  for (int64_t t = 0; t < nnz; ++t) {
    if (subi[t] == subj[t]) {
      if (val[t] < 0.0) {
        ++negdiag;
        fvar = subi[t];
        qf = val[t];
      }
    } else {
      ++offdiag;
      p = subi[t];
      q = subj[t];
      o = val[t];
    }
  }
  if (negdiag >= 2) return notpsd(task, term);
  const bool nolinear = lidx.empty();
  // A single negative diagonal entry is a cone only without a linear part
  // and with rhs 0: any other such term is not convex, and converting it
  // would change the model.
  if (offdiag == 0 && negdiag == 1 && !(nolinear && rhs == 0.0)) return notpsd(task, term);
  // a and b are the two nonnegative leading members of the rotated cone. Their indices are kept
  // apart because later appendblock calls overwrite row and var.
  int32_t row = 0, var = 0;
  KVRrescode_enum r = appendblock(task, 0, 2, 0.0, KVR_BK_LO, 0.0, kInf, &row, &var);
  if (r != KVR_RES_OK) return r;
  const int32_t a = var, b = var + 1;
  std::vector<int32_t> members{a, b};
  const bool shapec = offdiag == 1 && o <= 0.0 && negdiag == 0 && nolinear && rhs <= 0.0;

  if (offdiag == 0 && negdiag == 0) {  // A
    if ((r = diagrows(task, nnz, subi.data(), subj.data(), val.data(), members)) != KVR_RES_OK)
      return r;
    if ((r = KVR_putvarbound(task, b, KVR_BK_FX, 1.0, 1.0)) != KVR_RES_OK) return r;
    if ((r = linearrow(task, a, rhs, lidx, lval)) != KVR_RES_OK) return r;
  } else if (offdiag == 0) {  // B
    if ((r = diagrows(task, nnz, subi.data(), subj.data(), val.data(), members)) != KVR_RES_OK)
      return r;
    if ((r = appendblock(task, 2, 0, 0.0, 0, 0, 0, &row, &var)) != KVR_RES_OK) return r;
    // The two rows set both a and b to g x_f, so 2 a b is 2 |q_f| x_f^2. Half of that is used up
    // by the y of x_f itself and the other half bounds the rest. For x_1^2 - 4 x_f^2 <= 0, g is 2
    // and the cone 2 (2 x_f)^2 >= x_1^2 + (2 x_f)^2 says the same.
    const double g = std::sqrt(-qf);
    const int32_t ii[] = {row, row, row + 1, row + 1}, jj[] = {a, fvar, b, fvar};
    const double vv[] = {1.0, -g, 1.0, -g};
    if ((r = KVR_putaijlist(task, 4, ii, jj, vv)) != KVR_RES_OK) return r;
  } else if (shapec) {  // C
    if ((r = diagrows(task, nnz, subi.data(), subj.data(), val.data(), members)) != KVR_RES_OK)
      return r;
    int32_t bk = 0;
    double lo = 0, up = 0;
    if ((r = KVR_getvarbound(task, p, &bk, &lo, &up)) != KVR_RES_OK) return r;
    // sigma picks the sign that ties a and b to x_p and x_q. When x_p has a lower bound of 0 or
    // more, -1 makes the rows say a = g x_p and b = g x_q; otherwise 1 makes them a = -g x_p and b
    // = -g x_q. The product a b is -o x_p x_q either way.
    const double sigma =
        (bk == KVR_BK_LO || bk == KVR_BK_FX || bk == KVR_BK_RA) && lo >= 0.0 ? -1.0 : 1.0;
    if ((r = appendblock(task, 2, 0, 0.0, 0, 0, 0, &row, &var)) != KVR_RES_OK) return r;
    const double g = std::sqrt(-o);
    const int32_t ii[] = {row, row, row + 1, row + 1}, jj[] = {a, p, b, q};
    const double vv[] = {sigma, g, sigma, g};
    if ((r = KVR_putaijlist(task, 4, ii, jj, vv)) != KVR_RES_OK) return r;
    if (rhs < 0.0) {
      // A fixed member z carries the constant: rhs = -2 gives z = 2, whose square 4 is the -2 rhs
      // on the cone's smaller side. With rhs 0 no such member is needed.
      const double z = std::sqrt(-2.0 * rhs);
      if ((r = appendblock(task, 0, 1, 0.0, KVR_BK_FX, z, z, &row, &var)) != KVR_RES_OK) return r;
      members.push_back(var);
    }
  } else {  // D
    double pivtol = 0, droptol = 0;
    if ((r = KVR_getdouparam(task, KVR_DPAR_SEMIDEFINITE_TOL_APPROX, &pivtol)) != KVR_RES_OK ||
        (r = KVR_getdouparam(task, KVR_DPAR_QCQO_REFORMULATE_REL_DROP_TOL, &droptol)) !=
            KVR_RES_OK)
      return r;
    int32_t ok = 0;
    double pert = 0.0;
    r = kovraqo_factorq(f, f->n, nnz, subi.data(), subj.data(), val.data(), pivtol, droptol, &ok,
                        &pert);
    if (r != KVR_RES_OK) return r;
    if (!ok) return notpsd(task, term);
    // Rows of F without entries would only state y = 0, so they get neither a row nor a member.
    std::vector<int32_t> nonempty;
    for (int32_t k = 0; k < f->rank; ++k)
      if (f->rowptr[k + 1] > f->rowptr[k]) nonempty.push_back(k);
    const int32_t R = static_cast<int32_t>(nonempty.size());
    if ((r = appendblock(task, R, R, 0.0, KVR_BK_FR, -kInf, kInf, &row, &var)) != KVR_RES_OK)
      return r;
    std::vector<int64_t> ptrb(static_cast<size_t>(R) + 1), ptre(static_cast<size_t>(R) + 1);
    std::vector<int32_t> sub;
    std::vector<double> v;
    for (int32_t k = 0; k < R; ++k) {
      ptrb[k] = static_cast<int64_t>(sub.size());
      for (int64_t e = f->rowptr[nonempty[k]]; e < f->rowptr[nonempty[k] + 1]; ++e) {
        sub.push_back(f->colidx[e]);
        v.push_back(f->val[e]);
      }
      sub.push_back(var + k);
      v.push_back(-1.0);
      ptre[k] = static_cast<int64_t>(sub.size());
      members.push_back(var + k);
    }
    if (R > 0 && (r = KVR_putarowslice64(task, row, row + R, ptrb.data(), ptre.data(), sub.data(),
                                         v.data())) != KVR_RES_OK)
      return r;
    // As in shape A the cone becomes a >= 0.5 ||y||^2. a loses its own lower bound here, but as a
    // leading member of the rotated cone it still cannot go below 0.
    const int32_t ab[] = {a, b}, keys[] = {KVR_BK_FR, KVR_BK_FX};
    const double lo[] = {-kInf, 1.0}, up[] = {kInf, 1.0};
    if ((r = KVR_putvarboundlist(task, 2, ab, keys, lo, up)) != KVR_RES_OK) return r;
    if ((r = linearrow(task, a, rhs, lidx, lval)) != KVR_RES_OK) return r;
  }
  // The order of the members matters: a and b come first as the two factors, then the y's and, in
  // shape C, the fixed z.
  return KVR_appendcone(task, KVR_CT_RQUAD, 0.0, static_cast<int32_t>(members.size()),
                        members.data());
}

// Steps after the begin event, with a thread pool in the task.
KVRrescode_enum convert(kvrtaskt *task) {
  int32_t m = 0, n = 0, qo = 0;
  KVRrescode_enum r = KVR_getnumcon(task, &m);
  if (r == KVR_RES_OK) r = KVR_getnumvar(task, &n);
  if (r == KVR_RES_OK) r = KVR_getnumqobjnz(task, &qo);
  if (r != KVR_RES_OK) return r;
  // Survey: nothing changes before every quadratic row is known to be
  // convertible by its bound key.
  int64_t M = qo;
  std::vector<int32_t> qnz(static_cast<size_t>(m), 0);
  for (int32_t i = 0; i < m; ++i) {
    if ((r = KVR_getnumqconknz(task, i, &qnz[i])) != KVR_RES_OK) return r;
    if (qnz[i] == 0) continue;
    int32_t bk = 0;
    double lo = 0, up = 0;
    if ((r = KVR_getconbound(task, i, &bk, &lo, &up)) != KVR_RES_OK) return r;
    // Two finite sides would need both Q and -Q to be convex, so a ranged or fixed quadratic row
    // is refused.
    if (bk == KVR_BK_RA) return rescode_report_err_toconic_constraint_ra(kSrc, __LINE__, task, i);
    if (bk == KVR_BK_FX) return rescode_report_err_toconic_constraint_fx(kSrc, __LINE__, task, i);
    // M ends as the largest number of quadratic entries in one term, so one set of triplet buffers
    // and one factor serve all terms.
    M = std::max<int64_t>(M, qnz[i]);
  }
  if (M == 0) return KVR_RES_OK;
  // f is released once, after the loops. Until then errors travel in r and break out of the loops,
  // since a return would skip kovraqo_freefactor.
  qofactor *f = nullptr;
  if ((r = kovraqo_makefactor(task, n, M, &f)) != KVR_RES_OK) return r;
  std::vector<int32_t> si(static_cast<size_t>(M)), sj(static_cast<size_t>(M));
  std::vector<double> v(static_cast<size_t>(M));
  std::vector<int32_t> done;
  int32_t sense = 0;
  r = KVR_getobjsense(task, &sense);
  if (r == KVR_RES_OK && qo > 0) {
    // The quadratic objective moves into a constraint on a new free variable t0 with cost 1, which
    // takes index n. Minimizing gives -t0 + 0.5 x'Qx <= 0; maximizing passes keep 0, which turns
    // it into t0 - 0.5 x'Qx <= 0. The linear part is never empty here, so shapes B and C cannot
    // arise. The old quadratic terms go only once the cone is in place.
    int32_t t0 = n, num = 0;
    if ((r = KVR_appendvars(task, 1)) == KVR_RES_OK &&
        (r = KVR_putvarbound(task, t0, KVR_BK_FR, -kInf, kInf)) == KVR_RES_OK &&
        (r = KVR_putcj(task, t0, 1.0)) == KVR_RES_OK &&
        (r = KVR_getqobj(task, qo, &num, si.data(), sj.data(), v.data())) == KVR_RES_OK &&
        (r = convertterm(task, -1, num, si, sj, v, 0.0, {t0}, {-1.0},
                         sense == KVR_OBJECTIVE_SENSE_MINIMIZE ? 1 : 0, f)) == KVR_RES_OK)
      r = KVR_putqobj(task, 0, nullptr, nullptr, nullptr);
  }
  // The rows of A as they are before any conversion.
  std::vector<std::vector<int32_t>> rowidx(static_cast<size_t>(m));
  std::vector<std::vector<double>> rowval(static_cast<size_t>(m));
  for (int32_t i = 0; i < m && r == KVR_RES_OK; ++i) {
    if (qnz[i] == 0) continue;
    int32_t nz = 0;
    if ((r = KVR_getarownumnz(task, i, &nz)) != KVR_RES_OK) break;
    // One spare element keeps the pointers non-null for a row without linear entries; the second
    // resize trims it.
    rowidx[i].resize(static_cast<size_t>(nz) + 1);
    rowval[i].resize(static_cast<size_t>(nz) + 1);
    if ((r = KVR_getarow(task, i, &nz, rowidx[i].data(), rowval[i].data())) != KVR_RES_OK) break;
    rowidx[i].resize(static_cast<size_t>(nz));
    rowval[i].resize(static_cast<size_t>(nz));
  }
  for (int32_t i = 0; i < m && r == KVR_RES_OK; ++i) {
    if (qnz[i] == 0) continue;
    int32_t bk = 0;
    double lo = 0, up = 0;
    if ((r = KVR_getconbound(task, i, &bk, &lo, &up)) != KVR_RES_OK) break;
    double rhs = 0.0;
    int32_t keep = 0;
    switch (bk) {
      case KVR_BK_LO: rhs = lo; keep = 0; break;
      case KVR_BK_UP: rhs = up; keep = 1; break;
      // A free row restricts nothing: it gets no cone, stays out of done and keeps its quadratic
      // part.
      case KVR_BK_FR: continue;
      case KVR_BK_FX: r = rescode_report_err_toconic_constraint_fx(kSrc, __LINE__, task, i); break;
      case KVR_BK_RA: r = rescode_report_err_toconic_constraint_ra(kSrc, __LINE__, task, i); break;
      default: r = rescode_report_err_api_fatal_error(kSrc, __LINE__, task, "", ""); break;
    }
    if (r != KVR_RES_OK) break;
    int32_t num = 0;
    if ((r = KVR_getqconk(task, i, qnz[i], &num, si.data(), sj.data(), v.data())) != KVR_RES_OK)
      break;
    r = convertterm(task, i, num, si, sj, v, rhs, rowidx[i], rowval[i], keep, f);
    if (r == KVR_RES_OK) done.push_back(i);
  }
  kovraqo_freefactor(task, &f);
  if (r != KVR_RES_OK) return r;
  // The original rows are emptied only after every term has its cone, so an error above leaves
  // their bounds and entries as they were. They remain as free rows without entries, which keeps
  // all constraint indices unchanged.
  for (auto it = done.rbegin(); it != done.rend() && r == KVR_RES_OK; ++it) {
    if ((r = KVR_putconbound(task, *it, KVR_BK_FR, -kInf, kInf)) != KVR_RES_OK) break;
    if ((r = KVR_putqconk(task, *it, 0, nullptr, nullptr, nullptr)) != KVR_RES_OK) break;
    r = KVR_putarow(task, *it, 0, nullptr, nullptr);
  }
  return r;
}

}  // namespace

// Wraps convert with the begin and end events, the elapsed time and a thread pool. An error from
// the begin event skips the conversion. The time and the end event are delivered on failure too,
// and an earlier error wins over one from the end event.
KVRrescode_enum KVR_toconic(kvrtask_t task) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  double start = 0.0;
  sysenv_gettime(task->sys, &start);
  KVRrescode_enum r = kovralog_callbackevent(task, KVR_CALLBACK_BEGIN_TO_CONIC);
  if (r == KVR_RES_OK) {
    cottont *pool = nullptr;
    // A pool is made only when the task holds none. Otherwise pool stays null, so one that was
    // already set is neither replaced nor freed here.
    if (!kovrasys_getusrdata(task)) {
      int32_t threads = 0;
      KVR_getintparam(task, KVR_IPAR_NUM_THREADS, &threads);
      if (kovrasys_makethreadpool(kovrasys_taskenv(task), threads, &pool) != KVR_RES_OK)
        r = KVR_RES_ERR_SPACE;
      else
        kovrasys_putusrdata(task, pool);
    }
    if (r == KVR_RES_OK) r = convert(task);
    if (pool) {
      kovrasys_putusrdata(task, nullptr);
      kovrasys_freethreadpool(&pool);
    }
  }
  double now = 0.0;
  sysenv_gettime(task->sys, &now);
  kovrainfo_putdinf(task, KVR_DINF_TO_CONIC_TIME, now - start);
  const KVRrescode_enum e = kovralog_callbackevent(task, KVR_CALLBACK_END_TO_CONIC);
  return r != KVR_RES_OK ? r : e;
}
