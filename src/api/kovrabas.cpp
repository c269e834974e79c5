/*
 * Factors the basis named by the status keys of the basic solution, then uses that factor for
 * sparse solves and a condition estimate. KVR_initbasissolve has to run first: it leaves the
 * factor in task->data.basis, and KVR_solvewithbasis works with whatever factor is held there,
 * turning the caller's val and sub from right-hand side into solution in place. KVR_basiscond runs
 * the factoring step itself, so it replaces the factor held before. The constraint matrix and the
 * work buffers are borrowed from the task and handed back before returning.
 */
#include "api/kovrabas.h"

#include <cstdint>

#include "api/kovra.h"
#include "api/kovraa.h"
#include "api/kovrabuf.h"
#include "api/kovradat.h"
#include "api/kovradef.h"
#include "api/kovraparam.h"
#include "api/kovrasol.h"
#include "api/kovrasys.h"
#include "api/rescode.h"
#include "cpub/spmat.h"
#include "lu/lubslv.h"
#include "lu/ludat.h"
#include "lu/lufslv.h"
#include "simplex/bsimplex.h"
#include "simplex/simplex.h"

static const char *const kSrc = "src/api/kovrabas";

namespace {

// Result codes of bsimplex_factorbasis.
enum { FACTOR_NOMEM = 1, FACTOR_SINGULAR = 26 };

int32_t ip(const kvrtaskt *task, int32_t index) { return kovraparam_getintvalue(task, index); }

}  // namespace

KVRrescode_enum kovrabas_ensurebasis(kvrtaskt *task) {
  simplex_param param{};
  simplex_defaultparam(&param);
  taskdata &d = task->data;
  // A held object goes when it may not be reused, or when the constraints
  // have outgrown the capacity it was made for.
  if (d.basis && (ip(task, KVR_IPAR_SIM_HOTSTART_LU) == 0 || d.basis->maxdim < d.maxnumcon))
    bsimplex_free(&d.basis);
  if (!d.basis) {
    d.basis = bsimplex_create(task->sys, &param, d.maxnumcon);
    if (!d.basis) return rescode_report_err_space(kSrc, __LINE__, task);
  }
  // Runs for a kept object as well as for a new one, so tolerances left by an earlier use do not
  // carry over.
  ludat_resettols(bsimplex_getlu(d.basis));
  return KVR_RES_OK;
}

KVRrescode_enum KVR_initbasissolve(kvrtask_t task, int32_t *basis) {
  KVRrescode_enum r = kovradef_checktask(task);
  if (r != KVR_RES_OK) return r;
  if (!kovrasol_isdefined(task, KVR_SOL_BAS)) return rescode_report_err_no_basis_sol(kSrc, __LINE__, task);
  taskdata &d = task->data;
  const int32_t numcon = d.numcon, numvar = d.numvar;
  int32_t *skc = kovrasol_getskc(task, KVR_SOL_BAS);
  int32_t *skx = kovrasol_getskx(task, KVR_SOL_BAS);

  // A basis needs exactly numcon members; keys with another count are the
  // caller's data, not a fault of the factorization.
  int32_t members = 0;
  // Each comparison adds 0 or 1. With numcon 3, two basic slacks and one basic variable give 3 and
  // pass; one more basic variable gives 4, which is reported beside the expected 3.
  for (int32_t i = 0; i < numcon; ++i) members += skc[i] == KVR_SK_BAS;
  for (int32_t j = 0; j < numvar; ++j) members += skx[j] == KVR_SK_BAS;
  if (members != numcon) return rescode_report_err_basis(kSrc, __LINE__, task, members, numcon);

  r = kovrabas_ensurebasis(task);
  if (r != KVR_RES_OK) return r;
  spmat acol{};
  // Once this succeeds the matrix is on loan, so the paths below record their error in r and fall
  // through to kovraa_putspmat instead of returning.
  r = kovraa_getspmat(task, ip(task, KVR_IPAR_AUTO_SORT_A_BEFORE_OPT), numvar, &acol);
  if (r != KVR_RES_OK) return r;
  // Widened before the addition, because the sum of two int32_t counts can overflow.
  const int64_t isupply = static_cast<int64_t>(numcon) + numvar;
  double *dwork = kovrabuf_get2<double>(kSrc, __LINE__, task, numcon, &r);
  int32_t *iwork = kovrabuf_get2<int32_t>(kSrc, __LINE__, task, isupply, &r);
  if (r == KVR_RES_OK) {
    int32_t bnumcon = 0;
    int32_t *list = nullptr;
    // The factor stays in d.basis for later solves. The call points list at the basis order, which
    // is copied out before the work buffers go back.
    const int32_t code = bsimplex_factorbasis(0, 0, d.basis, 2, 0, d.maxnumcon, numcon, numvar,
                                              &acol, skc, skx, &bnumcon, &list, nullptr, isupply,
                                              iwork, numcon, dwork);
    // Done for every result code, so the buffer goes back zeroed after a failed factorization too.
    for (int32_t i = 0; i < numcon; ++i) dwork[i] = 0.0;
    switch (code) {
      case 0:
        if (bnumcon != numcon)
          kovrasys_stoptask(task, kSrc, __LINE__, "Unexpected bnumcon. bnumcon: %d numcon: %d",
                            bnumcon, numcon);
        // basis may be NULL when the caller wants the factor but not the order of its columns.
        if (basis)
          for (int32_t k = 0; k < numcon; ++k) basis[k] = list[k];
        break;
      case FACTOR_SINGULAR: r = rescode_report_err_basis_singular(kSrc, __LINE__, task); break;
      case FACTOR_NOMEM: r = rescode_report_err_space(kSrc, __LINE__, task); break;
      default: r = rescode_report_err_internal(kSrc, __LINE__, task, ""); break;
    }
  }
  kovrabuf_rel2(kSrc, __LINE__, task, &dwork);
  kovrabuf_rel2(kSrc, __LINE__, task, &iwork);
  kovraa_putspmat(task, &acol);
  return r;
}

KVRrescode_enum KVR_solvewithbasis(kvrtask_t task, int32_t transp, int32_t numnz, int32_t *sub,
                                   double *val, int32_t *numnzout) {
  KVRrescode_enum r = kovradef_checktask(task);
  if (r != KVR_RES_OK) return r;
  taskdata &d = task->data;
  const int32_t numcon = d.numcon;
  bsimplex *o = d.basis;
  if (!o) return rescode_report_err_basis(kSrc, __LINE__, task, 0, numcon);
  int32_t count = 0;
  // The tests form one chain, so the first fault alone is reported. The dimension comes first:
  // after constraints were added or removed the old factor no longer fits the vectors.
  if (bsimplex_getbasisdim(o) != numcon) {
    r = rescode_report_err_basis(kSrc, __LINE__, task, bsimplex_getbasisdim(o), numcon);
  } else if (lu *f = bsimplex_getlu(o); !ludat_isfactored(f) || ludat_getnrow(f) != numcon) {
    r = rescode_report_err_basis_factor(kSrc, __LINE__, task);
  } else if (numnz < 0) {
    r = rescode_report_err_index_is_too_small(kSrc, __LINE__, task, numnz, "numnz");
  } else if (numnz > numcon) {
    // Positions must be distinct, so more than numcon of them cannot be valid.
    r = rescode_report_err_index_is_too_large(kSrc, __LINE__, task, numnz, "numnz");
  } else if (numnz > 0 && (!sub || !val)) {
    r = rescode_report_err_null_pointer(kSrc, __LINE__, task, sub ? "val" : "sub");
  }
  if (r != KVR_RES_OK) {
    if (numnzout) *numnzout = 0;
    return r;
  }
  lu *f = bsimplex_getlu(o);
  const int32_t *b = bsimplex_getbasis(o);
  double *w = nullptr, *dwork = nullptr;
  int32_t *list = nullptr, *marker = nullptr, *iwork = nullptr;
  kovrabuf_acquirebydim(kSrc, __LINE__, task, 1, 0, sizeof(double), 1, reinterpret_cast<void **>(&w), &r);
  kovrabuf_acquirebydim(kSrc, __LINE__, task, 1, 0, sizeof(int32_t), 0, reinterpret_cast<void **>(&list), &r);
  // marker is read before this function writes to it, so it has to arrive zeroed and is cleared
  // again after each use.
  kovrabuf_acquirebydim(kSrc, __LINE__, task, 1, 0, sizeof(int32_t), 1, reinterpret_cast<void **>(&marker), &r);
  // Two units per constraint of capacity, matching the 2 * maxcon passed to the solves.
  kovrabuf_acquirebydim(kSrc, __LINE__, task, 2, 0, sizeof(int32_t), 0, reinterpret_cast<void **>(&iwork), &r);
  kovrabuf_acquirebydim(kSrc, __LINE__, task, 1, 0, sizeof(double), 1, reinterpret_cast<void **>(&dwork), &r);
  if (r == KVR_RES_OK && numcon > 0) {
    // Every listed position in range and listed once; the marker finds the
    // repeats and is cleared again.
    for (int32_t k = 0; k < numnz && r == KVR_RES_OK; ++k) {
      const int32_t p = sub[k];
      if (p < 0)
        r = rescode_report_err_index_is_too_small(kSrc, __LINE__, task, kovrasys_userindex(task, p), "sub");
      else if (p >= numcon)
        r = rescode_report_err_index_is_too_large(kSrc, __LINE__, task, kovrasys_userindex(task, p), "sub");
      else if (marker[p])
        r = rescode_report_err_index_is_not_unique(kSrc, __LINE__, task, kovrasys_userindex(task, p), "sub");
      else
        marker[p] = 1;
    }
    // Also runs after a fault. The check loop may have stopped early, leaving later positions
    // unverified, hence the range test before each write.
    for (int32_t k = 0; k < numnz; ++k)
      if (sub[k] >= 0 && sub[k] < numcon) marker[sub[k]] = 0;
  }
  if (r == KVR_RES_OK && numcon > 0) {
    const int64_t maxcon = d.maxnumcon;
    // val is indexed by basis position, not by k. With sub = {2} and val[2] = 5, w[2] becomes 5,
    // val[2] becomes 0 and list = {2}. The copies free val and sub to receive the solution, so sub
    // needs room for up to numcon positions.
    for (int32_t k = 0; k < numnz; ++k) {
      const int32_t p = sub[k];
      w[p] = val[p];
      val[p] = 0.0;
      list[k] = p;
    }
    const bool plusone = ip(task, KVR_IPAR_BASIS_SOLVE_USE_PLUS_ONE) != 0;
    // The caller's matrix is B times D, where D has -1 at slack positions and 1 elsewhere. The
    // transposed system then needs its right-hand side multiplied by D, the plain one its
    // solution. For a single slack and right-hand side 3, w becomes -3, and -x = -3 gives x = 3.
    if (transp) {
      // The caller's slack columns are +e_i: negate their right-hand side.
      if (plusone)
        for (int32_t k = 0; k < numnz; ++k)
          if (b[list[k]] < numcon) w[list[k]] = -w[list[k]];
      lubslv_btransparse(f, numnz, w, list, &count, val, 0.0, 0.0, sub, marker, 2 * maxcon, iwork,
                         maxcon, dwork);
      // The solve leaves its result positions marked, so they are cleared through the new sub.
      for (int32_t k = 0; k < count; ++k) marker[sub[k]] = 0;
    } else {
      count = numnz;
      // The first stage takes the pattern both as a list and as marks, and the two must agree on
      // entry.
      for (int32_t k = 0; k < count; ++k) marker[list[k]] = 1;
      kovrasys_taskassert(task, kSrc, __LINE__,
                          lufslv_ftransparse(f, &count, w, list, marker, 2 * maxcon, iwork,
                                             maxcon, dwork) == 0);
      // Uses the list and count as the first stage left them, since it can add positions. The
      // second stage borrows marker as work space.
      for (int32_t k = 0; k < count; ++k) marker[list[k]] = 0;
      kovrasys_taskassert(task, kSrc, __LINE__,
                          lufslv_ftransparse2(f, count, w, list, &count, val, 0.0, 0.0, sub,
                                              2 * maxcon, iwork, maxcon, marker) == 0);
      // The caller's slack columns are +e_i: negate the slack entries of x.
      if (plusone)
        for (int32_t k = 0; k < count; ++k)
          if (b[sub[k]] < numcon) val[sub[k]] = -val[sub[k]];
    }
  }
  // Each release repeats the element size and flag of its acquire, and runs on the error paths
  // below the acquires too.
  kovrabuf_release(task, sizeof(double), 1, reinterpret_cast<void **>(&w));
  kovrabuf_release(task, sizeof(int32_t), 0, reinterpret_cast<void **>(&list));
  kovrabuf_release(task, sizeof(int32_t), 1, reinterpret_cast<void **>(&marker));
  kovrabuf_release(task, sizeof(int32_t), 0, reinterpret_cast<void **>(&iwork));
  kovrabuf_release(task, sizeof(double), 1, reinterpret_cast<void **>(&dwork));
  if (numnzout) *numnzout = r == KVR_RES_OK ? count : 0;
  return r;
}

KVRrescode_enum KVR_basiscond(kvrtask_t task, double *nrmbasis, double *nrminvbasis) {
  // Set before any check, so a failing call leaves -1 in each output that was given.
  if (nrmbasis) *nrmbasis = -1.0;
  if (nrminvbasis) *nrminvbasis = -1.0;
  KVRrescode_enum r = kovradef_checktask(task);
  if (r != KVR_RES_OK) return r;
  if (!nrmbasis || !nrminvbasis)
    return rescode_report_err_null_pointer(kSrc, __LINE__, task, nrmbasis ? "nrminvbasis" : "nrmbasis");
  const int32_t numcon = task->data.numcon;
  int32_t *list = kovrabuf_get<int32_t>(kSrc, __LINE__, task, numcon, &r);
  double *work = kovrabuf_get<double>(kSrc, __LINE__, task, 3 * static_cast<int64_t>(numcon), &r);
  // Supplies both the column order in list and a fresh factor in task->data.basis; the estimate
  // needs the two to belong together.
  if (r == KVR_RES_OK) r = KVR_initbasissolve(task, list);
  spmat acol{};
  // Remembers whether the matrix was obtained, so that it is handed back exactly when it was lent.
  bool lent = false;
  if (r == KVR_RES_OK) {
    r = kovraa_getspmat(task, ip(task, KVR_IPAR_AUTO_SORT_A_BEFORE_OPT), task->data.numvar, &acol);
    lent = r == KVR_RES_OK;
  }
  if (r == KVR_RES_OK) {
    double normb = -1.0, norminv = -1.0;
    const int32_t code = bsimplex_condest(task->sys, bsimplex_getlu(task->data.basis), numcon,
                                          list, &acol, &normb, &norminv, 3 * static_cast<int64_t>(numcon), work);
    *nrminvbasis = norminv;
    // On overflow the inverse norm is still passed on, while *nrmbasis keeps its -1.
    if (code != 0)
      r = rescode_report_err_overflow(kSrc, __LINE__, task);
    else
      *nrmbasis = normb;
  }
  if (lent) kovraa_putspmat(task, &acol);
  kovrabuf_rel(kSrc, __LINE__, task, &list);
  kovrabuf_rel(kSrc, __LINE__, task, &work);
  return r;
}
