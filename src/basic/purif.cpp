/*
 * Turns an interior solution of a linear program into a basis with matching primal and dual
 * values. The columns keyed superbasic feed a crash that picks and factors a start basis; the
 * primal phase, the dual phase or both then work on it, depending on the mode. A check loop
 * measures the result, polishes it at most once, and hands it to the cleanup if it still misses
 * the tolerances. All stages share the basis array, the output keys, one LU factor and the info
 * record, whose resp stops the later stages once it is nonzero. Work arrays are reused from stage
 * to stage, so nothing in them survives a stage.
 */
#include "basic/purif.h"

#include <kovra.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "pivot/pivlpext.h"
#include "basic/purifcle.h"
#include "basic/purifdua.h"
#include "basic/purifext.h"
#include "basic/purifpri.h"
#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "lu/lucond.h"
#include "lu/ludat.h"
#include "lu/lufac.h"
#include "misc/prque.h"
#include "optimize/optdat.h"
#include "order/blkord.h"

namespace {

const char *const kSrc = "src/basic/purif";

double now() {
  double t = 0.0;
  sysenv_gettime(nullptr, &t);
  return t;
}


// Indexed by the PURIF_IINF_ constants, so the order here must follow theirs; purif_printiinf
// pairs entry k with info->iinf[k].
const char *const kIinfNames[PURIF_NIINF] = {
    "# rows",           "# cols",           "|P|",
    "|Z|",              "# P null rows",    "# P singleton rows",
    "# P doubleton rows", "# P singleton cols", "Crash L11 # rows",
    "Crash L22 # rows", "Crash L33 # rows", "Crash L33 # cols",
    "Crash basis singularity"};

// The LU's progress callback for the run: forwards event 9.
struct LuHook {
  purif_info *info;
  void *cbdata;
  purif_callback cb;
};

// Any nonzero answer from the user's callback is folded to 1 for the LU. Without a callback it
// returns 0, so the hook can be installed unconditionally.
int32_t lucallback(void *data, int32_t, int32_t, void *) {
  auto *h = static_cast<LuHook *>(data);
  if (!h->cb) return 0;
  return h->cb(h->cbdata, PURIF_EV_LU, h->info) != 0 ? 1 : 0;
}

// A work area: the caller's when large enough, else allocated.
template <typename T>
struct Area {
  T *p = nullptr;
  int64_t size = 0;
  bool owned = false;
  // On success size is the real length of the area, which may exceed the need: with need 500, a
  // caller's array of 600 is used with size 600, while one of 400 is passed over for an allocation
  // of 500. A false return leaves p null and owned false, so release may still be called.
  bool get(sysenv *sys, int64_t need, int64_t have, T *given) {
    if (have >= need && given) {
      p = given;
      size = have;
      return true;
    }
    // At least one element is requested, so that a need of zero is not mistaken for a failed
    // allocation.
    p = sysenv_callocn<T>(sys, kSrc, __LINE__, static_cast<size_t>(std::max<int64_t>(need, 1)));
    size = need;
    owned = p != nullptr;
    return p != nullptr;
  }
  // Frees only what get allocated; a caller's array is just forgotten. Calling it twice, or after
  // a failed get, does nothing.
  void release(sysenv *sys) {
    if (owned) sysenv_free(sys, kSrc, __LINE__, p);
    p = nullptr;
    owned = false;
  }
};

// Splits the columns into P, those keyed superbasic, and Z, all others, and counts how many P
// columns touch each row. With m = 3 and P columns on rows {0, 1} and {1}, the counts are 1, 2, 0:
// one singleton row, one doubleton row, one null row and one singleton column. With iskx null,
// each column falls in Z. Returns 1 when the counter array cannot be had, which the caller takes
// over as resp.
int32_t inputstats(sysenv *sys, bufenv *pool, int32_t m, int32_t n, const spmat *acol,
                   const int32_t *iskx, purif_info *info) {
  std::fill(info->iinf, info->iinf + PURIF_NIINF, 0);
  info->prosta = info->solsta = 0;
  info->iinf[PURIF_IINF_NROW] = m;
  info->iinf[PURIF_IINF_NCOL] = n;
  const size_t bytes = static_cast<size_t>(std::max(m, 1)) * sizeof(int32_t);
  auto *cnt = static_cast<int32_t *>(pool ? bufenv_getbuf(kSrc, __LINE__, pool, bytes)
                                          : sysenv_alloc(sys, kSrc, __LINE__, bytes, 1));
  if (!cnt) return 1;
  std::fill(cnt, cnt + m, 0);
  for (int32_t j = 0; j < n; ++j) {
    if (iskx && iskx[j] == KVR_SK_SUPBAS) {
      ++info->iinf[PURIF_IINF_P];
      for (int64_t p = acol->ptrb[j]; p < acol->ptre[j]; ++p) ++cnt[acol->sub[p]];
      if (acol->ptre[j] - acol->ptrb[j] == 1) ++info->iinf[PURIF_IINF_PSINGLETONCOLS];
    } else {
      ++info->iinf[PURIF_IINF_Z];
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    if (cnt[i] == 0) ++info->iinf[PURIF_IINF_PNULLROWS];
    if (cnt[i] == 1) ++info->iinf[PURIF_IINF_PSINGLETONROWS];
    if (cnt[i] == 2) ++info->iinf[PURIF_IINF_PDOUBLETONROWS];
  }
  // The counters go back zeroed, whether to the pool or to the allocator.
  std::fill(cnt, cnt + m, 0);
  if (pool)
    bufenv_releasebuf(kSrc, __LINE__, pool, reinterpret_cast<void **>(&cnt));
  else
    sysenv_free(sys, kSrc, __LINE__, cnt);
  return 0;
}

void rankline(sysenv *sys, const purif_param *param, lu *o, int32_t m) {
  int32_t rank = 0;
  lufac_getrank(o, &rank);
  if (param->loglevel > 1) sysenv_printf(sys, "Basis dimmension: %d Rank: %d\n", m, rank);
}

// Completes a factor that is still rank deficient; the count inserted.
int32_t complete(sysenv *sys, const purif_param *param, lu *o, int32_t m, int32_t n,
                 purif_bas *basis, int32_t *oskx, double *xx, double *xb, int64_t isize,
                 int32_t *iwork, const char *format) {
  // Rank starts at m, so if the query leaves it untouched the factor counts as complete and
  // nothing is inserted.
  int32_t rank = m;
  lufac_getrank(o, &rank);
  if (rank >= m) return 0;
  const int32_t c = pivlpext_insertartificials(sys, param->loglevel > 1, o, m, m, n, nullptr,
                                               basis, 0, nullptr, oskx, nullptr, xx, xb, nullptr,
                                               isize, iwork);
  if (param->loglevel > 1) sysenv_printf(sys, format, c, m);
  return c;
}

// The start basis from the columns the interior solution left between their
// bounds: a transversal, then a greedy completion, factored with artificials
// where it is singular.
void crashbasis(sysenv *sys, const purif_param *param, int32_t m, int32_t n, spmat *acol,
                spmat *arow, int32_t *rowperm, int32_t *rowinv, int32_t npcol, int32_t *pcols,
                purif_bas *basis, int32_t *oskc, int32_t *oskx, double *xx, double *xb, lu *o,
                purif_info *info, int64_t isize, int32_t *iwork, int64_t dsize, double *dwork) {
  (void)oskc;
  const int32_t loglevel = param->loglevel;
  const double tstart = now();
  if (loglevel > 2) sysenv_printbegin(sys, "Crash basis", 2, loglevel);
  sysenv_assert(sys, kSrc, __LINE__, spmat_getvlen(acol) == m || acol->vlen >= m);
  // Holds for an area sized as in purif_worksize: the caller takes 2m + n integers off the front
  // for the two permutations and the column list, and at least n + 4m + 2 remain.
  if (isize < static_cast<int64_t>(n) + 4 * m + 2)
    sysenv_fatal(sys, kSrc, __LINE__, "Work space (integer)");

  // With no superbasic column or no row both stay 0; the greedy step is then skipped too, and the
  // basis remains all artificial.
  int32_t maxtran = 0, blksze = 0;
  if (npcol > 0 && m > 0) {
    blkord_greedymatch(sys, acol, m, rowperm, rowinv, npcol, pcols, nullptr, isize, iwork);
    blksze = blkord_maxtransversal(sys, acol, m, rowperm, rowinv, npcol, pcols, nullptr, &maxtran,
                                   isize, iwork);
  }
  if (loglevel > 4) {
    sysenv_printf(sys, "%-*s", -8, "Blkord.");
    sysenv_printf(sys, "  %-*s:  %-*d", -8, "nrowc", -8, m);
    sysenv_printf(sys, "  %-*s:  %-*d", -8, "csze", -8, npcol);
    sysenv_printf(sys, "  %-*s:  %-*d", -8, "maxtran", -8, maxtran);
    sysenv_printf(sys, "  %-*s:  %-*d", -8, "blksze", -8, blksze);
    sysenv_printf(sys, "\n");
  }
  // The first blksze entries of rowperm and pcols now pair up: row rowperm[t] is covered by column
  // pcols[t]. Marking the column basic keeps the greedy step below from picking it a second time.
  for (int32_t t = 0; t < blksze; ++t) {
    basis[rowperm[t]] = {PURIF_VT_COL, pcols[t]};
    oskx[pcols[t]] = KVR_SK_BAS;
  }
  // Worth doing only while there is both a column to spare and a row still without one.
  if (blksze < npcol && blksze < m) {
    // Greedy completion of the rows still covered by their artificial.
    const int64_t qsize = std::min<int64_t>(3 * static_cast<int64_t>(m) + n + 2, isize - m);
    // The first m integers of the work area flag the rows under completion and the queue gets the
    // rest, which is why its size is capped at isize - m.
    int32_t *inrest = iwork, *qwork = iwork + m;
    prque q{};
    q.sys = sys;
    if (!prque_setup(&q, m, n + 1, qsize, qwork))
      sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(3 * static_cast<int64_t>(m) + n + 2),
                        static_cast<uint64_t>(qsize));
    std::fill(inrest, inrest + m, 0);
    for (int32_t t = blksze; t < m; ++t) {
      const int32_t i = rowperm[t];
      if (basis[i].vt != PURIF_VT_ART)
        sysenv_fatal(sys, kSrc, __LINE__, "Basis variable is not an artificial varaible");
      inrest[i] = 1;
    }
    // A row's priority is the number of unused superbasic columns with an entry in it, that is,
    // how many candidates it still has. With entries in columns 2, 5 and 7, where 5 is already
    // basic, the priority is 2.
    for (int32_t t = blksze; t < m; ++t) {
      const int32_t i = rowperm[t];
      if (basis[i].vt != PURIF_VT_ART) sysenv_fatal(sys, kSrc, __LINE__, "basis diff art2");
      int32_t prio = 0;
      for (int64_t p = arow->ptrb[i]; p < arow->ptre[i]; ++p)
        if (oskx[arow->sub[p]] == KVR_SK_SUPBAS) ++prio;
      prque_insert(&q, i, prio);
    }
    while (prque_first(&q)) {
      int32_t i = 0, prio = 0;
      prque_get(&q, &i, &prio);
      prque_remove(&q, i);
      // No candidate is left for this row, so it keeps its artificial.
      if (prio <= 0) continue;
      int32_t best = -1;
      int64_t bestlen = 0;
      for (int64_t p = arow->ptrb[i]; p < arow->ptre[i]; ++p) {
        const int32_t j = arow->sub[p];
        // Entries below 1e-6 in size would make poor pivots, so they do not qualify a column even
        // though the priority counted them. A row can therefore have a positive priority and still
        // end without a column.
        if (oskx[j] != KVR_SK_SUPBAS || std::fabs(arow->val[p]) < 1e-6) continue;
        const int64_t len = acol->ptre[j] - acol->ptrb[j];
        // The shortest column wins, as it takes a candidate away from the fewest other rows and
        // adds the least to the factor. On a tie the first one found stays.
        if (best < 0 || len < bestlen) best = j, bestlen = len;
      }
      if (best < 0) continue;
      basis[i] = {PURIF_VT_COL, best};
      oskx[best] = KVR_SK_BAS;
      // The chosen column is no longer available, so each waiting row it touches loses one
      // candidate. The inrest flag matters here: rows covered by the transversal were never
      // inserted in the queue and must not be updated.
      for (int64_t p = acol->ptrb[best]; p < acol->ptre[best]; ++p) {
        const int32_t r = acol->sub[p];
        if (inrest[r] && q.prio[r] <= q.maxp) prque_decrease(&q, r, 1);
      }
    }
    std::fill(inrest, inrest + m, 0);
  }
  // The chosen columns go back to superbasic until the factorization has confirmed them. Those it
  // drops keep that key and stay candidates for the later phases; the ones that remain become
  // basic again at the end of the crash.
  for (int32_t k = 0; k < m; ++k)
    if (basis[k].vt == PURIF_VT_COL) oskx[basis[k].j] = KVR_SK_SUPBAS;
  for (int32_t i = 0; i < m; ++i) rowperm[i] = rowinv[i] = i;

  // Factor the guess without artificials; positions without a pivot get one.
  if (loglevel > 1) {
    sysenv_printf(sys, "Factor initial basis guess\n");
    sysenv_printf(sys, "  tolrpiv: %e\n", ludat_gettol(o, LU_TOL_RELPIV));
    sysenv_printf(sys, "  tolapiv: %e\n", ludat_gettol(o, LU_TOL_ABSPIV));
  }
  int32_t lresp = pivlpext_factorbasis(sys, m, m, nullptr, nullptr, acol, 0, basis, o, isize,
                                       iwork, dsize, dwork);
  if (loglevel > 1) sysenv_printf(sys, "lresp: %d\n", lresp);
  if (lresp == 0) {
    int32_t rank = m;
    lufac_getrank(o, &rank);
    // The rank shortfall of the raw guess, recorded before any repair: m = 5 with rank 3 gives 2.
    info->iinf[PURIF_IINF_SINGULARITY] = m - rank;
    rankline(sys, param, o, m);
    if (rank < m) {
      // Each pivot column moves to its pivot row; rows without one keep their artificial.
      purif_bas *nb = reinterpret_cast<purif_bas *>(iwork);
      // The rearranged basis is built in the integer work area, where each entry takes two
      // integers, hence 2m. It cannot be done in place, since the pivot order would overwrite
      // entries still to be read.
      sysenv_checkspace(sys, kSrc, __LINE__, 2 * static_cast<uint64_t>(m), static_cast<uint64_t>(isize));
      for (int32_t k = 0; k < m; ++k) {
        // The start value m stands for no pivot. If row 0 pivots on position 2 and row 1 has none,
        // nb[0] becomes basis[2] and nb[1] the artificial of row 1.
        int32_t qc = m;
        double v = 0.0;
        lufac_getpivot(o, k, &qc, &v);
        nb[k] = qc < m ? basis[qc] : purif_bas{PURIF_VT_ART, k};
      }
      for (int32_t k = 0; k < m; ++k) basis[k] = nb[k];
      if (loglevel > 1) sysenv_printf(sys, "Refactor the basis\n");
      lresp = pivlpext_factorbasis(sys, m, m, nullptr, nullptr, acol, 1, basis, o, isize, iwork,
                                   dsize, dwork);
      if (lresp == 0) {
        rankline(sys, param, o, m);
        // Even the rearranged basis can come out short of full rank numerically; the remaining
        // gaps are then filled with artificials.
        complete(sys, param, o, m, n, basis, oskx, xx, xb, isize, iwork,
                 "Insert %d artificials in the basis. Basis dimmension: %d \n");
      }
    }
  }
  purifext_printlustats(sys, param, o, 2);
  // One retry only: the new factor is not tested again for conditioning.
  if (lresp == 0 && ludat_isfactored(o) && purif_isillconditioned(o)) {
    if (loglevel > 1) {
      purifext_printlustats(sys, param, o, 0);
      sysenv_printf(sys, "Basis is ill-conditioned. Increase pivot tolerance and refactor.\n");
    }
    const double absold = ludat_gettol(o, LU_TOL_ABSPIV);
    ludat_settol(o, LU_TOL_ABSPIV, 0.01);
    // For a tolerance between 0 and 1 the square root is larger, so pivoting gets stricter: 0.1
    // becomes about 0.32. Unlike the absolute tolerance, this one is not put back here;
    // purif_identifybasis sets it afresh at the start of a run.
    ludat_settol(o, LU_TOL_RELPIV, std::sqrt(ludat_gettol(o, LU_TOL_RELPIV)));
    if (loglevel > 1) {
      sysenv_printf(sys, "  tolrpiv: %e\n", ludat_gettol(o, LU_TOL_RELPIV));
      sysenv_printf(sys, "  tolapiv: %e\n", ludat_gettol(o, LU_TOL_ABSPIV));
    }
    lresp = pivlpext_factorbasis(sys, m, m, nullptr, nullptr, acol, 1, basis, o, isize, iwork,
                                 dsize, dwork);
    ludat_settol(o, LU_TOL_ABSPIV, absold);
    if (lresp == 0) {
      rankline(sys, param, o, m);
      complete(sys, param, o, m, n, basis, oskx, xx, xb, isize, iwork,
               "Inserted %d artificials in the basis. Basis dimmension: %d \n");
    }
  }
  // Maps the LU's response codes to those of the run, where 1 is also what a failed work area
  // reports. Any other code ends in a fatal error, so a new LU response must be added here.
  switch (lresp) {
    case 0: break;
    case 9: info->resp = 1; break;
    case 12: info->resp = 29; break;
    case 19: info->resp = 6; break;
    default: sysenv_fatal(sys, kSrc, __LINE__, "Crash: lu_resp: %d", lresp);
  }
  if (info->resp == 0)
    for (int32_t k = 0; k < m; ++k)
      if (basis[k].vt == PURIF_VT_COL) oskx[basis[k].j] = KVR_SK_BAS;
  if (ludat_isfactored(o)) {
    // The estimate takes the first m doubles as one array and the rest as its workspace; the first
    // 3m are cleared afterwards, so dwork must be at least that long.
    sysenv_assert(sys, kSrc, __LINE__, dsize >= 3 * static_cast<int64_t>(m));
    double est = -1.0;
    const int32_t r = lucond_estimate(o, &est, dwork, dsize - m, dwork + m);
    std::fill(dwork, dwork + 3 * static_cast<int64_t>(m), 0.0);
    // A negative condest is not an estimate: -4 means the estimator failed, and -1 below that
    // there was no factor to work on.
    info->condest = r == 0 ? est : -4.0;
    if (r == 0 && loglevel > 1) sysenv_printf(sys, "nrminvbasis: %e\n", est);
  } else {
    info->condest = -1.0;
  }
  if (loglevel > 1) {
    if (!ludat_isfactored(o))
      sysenv_printf(sys, "%s(%d): !!! No factorization is available\n", kSrc, __LINE__);
    else
      purifext_printlustats(sys, param, o, 0);
  }
  const double el = now() - tstart;
  if (loglevel > 2) sysenv_printend(sys, "Crash", 2, loglevel, &el);
  // Added rather than assigned, so the field covers more than one crash; purif_identifybasis
  // resets it for each run.
  info->tcrash += el;
}

}  // namespace

void purif_defaultparam(purif_param *p) {
  // Mode 0 runs the primal and then the dual phase, 1 the primal alone and 2 the dual alone.
  p->mode = 0;
  p->wobj = 1.0;
  p->unused1 = 1e-8;
  p->tolapiv = 1e-8;
  p->tollurpiv = 0.1;
  p->tolx = 1e-8;
  p->tols = 1e-8;
  // The relative tolerances are scaled by the largest right-hand side or cost before they are
  // compared with the absolute ones, so they matter only for large data. With a right-hand side of
  // 1e6, 1e-12 gives 1e-6, which overrides the 1e-8 of tolx.
  p->tolrelx = 1e-12;
  p->tolrels = 1e-12;
  p->debug = 0;
  p->loglevel = 0;
  p->maxiter = 1000;
  p->unused2 = p->unused3 = 0;
}

// The stages run one after another in the same arrays, so the sizes are maxima and not sums. Only
// the crash adds up, because its permutations and column list live beside its workspace: m = 100
// and n = 1000 give max(1102, 1402) + 1000 + 200 = 2602 integers. Shorter arrays still work, as
// purif_identifybasis allocates what is missing.
void purif_worksize(int32_t m, int32_t n, int64_t *isize, int64_t *dsize) {
  int64_t pi = 0, pd = 0, ci = 0, cd = 0;
  purifpri_worksize(m, n, &pi, &pd);
  purif_cleanworksize(m, n, &ci, &cd);
  int64_t di = 0, dd = 0;
  purifdua_worksize(m, n, &di, &dd);
  // The crash's block, and the checks' doubles.
  const int64_t crash = std::max<int64_t>(11 * static_cast<int64_t>(m) + 2, n + 4 * static_cast<int64_t>(m) + 2) + n + 2 * static_cast<int64_t>(m);
  *isize = std::max({pi, ci, di, crash});
  *dsize = std::max({pd, cd, dd, std::max<int64_t>(3 * static_cast<int64_t>(m), 2 * static_cast<int64_t>(m) + n)});
}

// Judges the factor by its smallest pivot, absolutely and against the largest, and by the growth
// in U; the size of L plays no part. A smallest pivot of 1e-5 passes the first test, but beside a
// largest of 1e8 it fails the second, as 1e-12 * 1e8 is 1e-4. When the norms cannot be had the
// answer is 0, so no refactorization is triggered.
int32_t purif_isillconditioned(const lu *o) {
  double mind = 0.0, maxd = 0.0, maxl = 0.0, maxu = 0.0;
  if (lufac_getnormstatschecked(o, &mind, &maxd, &maxl, &maxu) != 0) return 0;
  return mind <= 1e-6 || mind <= 1e-12 * maxd || maxu > 1e10 ? 1 : 0;
}

const char *purif_iinfname(int32_t k) { return k >= 0 && k < PURIF_NIINF ? kIinfNames[k] : ""; }

void purif_printiinf(sysenv *sys, const purif_info *info) {
  sysenv_printf(sys, "iinf summary\n");
  for (int32_t k = 0; k < PURIF_NIINF; ++k)
    sysenv_printf(sys, "%-24s: %d\n", kIinfNames[k], info->iinf[k]);
}

void purif_printlunorms(sysenv *sys, const purif_param *param, int32_t level, const lu *o) {
  // A message of a given level appears only when loglevel is strictly above it: level 0 needs a
  // loglevel of at least 1.
  if (level >= param->loglevel || !o || !ludat_isfactored(o)) return;
  double mind = 0.0, maxd = 0.0, maxl = 0.0, maxu = 0.0;
  if (lufac_getnormstatschecked(o, &mind, &maxd, &maxl, &maxu) != 0) return;
  sysenv_printf(sys, "%-20s: %-12.1e\n", "min(abs(Dii))", mind);
  sysenv_printf(sys, "%-20s: %-12.1e\n", "max(abs(Dii))", maxd);
  sysenv_printf(sys, "%-20s: %-12.1e\n", "mmax(abs(l))", maxl);
  sysenv_printf(sys, "%-20s: %-12.1e\n", "max(abs(U))", maxu);
}

void purif_printsummary(sysenv *sys, const purif_param *param, const purif_info *f) {
  if (param->loglevel < 1) return;
  char ps[OPTDAT_PROSTANAMELEN + 16], ss[OPTDAT_SOLSTANAMELEN + 16];
  optdat_prostaname(f->prosta, ps);
  optdat_solstaname(f->solsta, ss);
  sysenv_printf(sys, "%-16s\n", "Summary");
  sysenv_printf(sys, "%-16s: %s\n", "Problem status", ps);
  sysenv_printf(sys, "%-16s: %s\n", "Solution status", ss);
  sysenv_printf(sys, "%-10s: %-10s %-10s %-10s %-10s %-10s\n", "Set", "P", "PB", "Z", "ZB", "AB");
  sysenv_printf(sys, "%-10s: ", "Size");
  sysenv_printf(sys, "%-10d %-10d %-10d %-10d %-10d\n", f->szp, f->szpb, f->szz, f->szzb, f->szab);
  sysenv_printf(sys, "\n%-10s: %-10s %-10s %-10s", "Step", "Primal", "Dual", "Clean");
  sysenv_printf(sys, "\n%-10s:", "Time");
  // A phase that did not run shows 0.00, because purif_identifybasis zeroes the stamps at the
  // start.
  for (double t : {f->prtend - f->prtstart, f->dutend - f->dutstart, f->cltend - f->cltstart})
    sysenv_printf(sys, " %-10.2f", t);
  sysenv_printf(sys, "\n%-10s:", "Iter.");
  for (int64_t v : {f->priter, f->duiter, f->cliterp + f->cliterd})
    sysenv_printf(sys, " %-10ld", static_cast<long>(v));
  sysenv_printf(sys, "\n%-10s:", "Moves");
  sysenv_printf(sys, " %-10ld %-10ld", static_cast<long>(f->prmoves), static_cast<long>(f->dumoves));
  sysenv_printf(sys, " %-10s", "");
  sysenv_printf(sys, "\n\n%-10s: %-18s %-18s", "Infeas.", "Primal", "Dual");
  sysenv_printf(sys, "\n%-10s:", "num(bi)");
  sysenv_printf(sys, " %-18d %-18d", f->prnum, f->dunum);
  sysenv_printf(sys, "\n%-10s:", "Max(bi)");
  sysenv_printf(sys, " %-18.1e %-18.1e", f->prmax, f->dumax);
  sysenv_printf(sys, "\n%-10s:", "Sum(bi)");
  sysenv_printf(sys, " %-18.1e %-18.1e", f->prsum, f->dusum);
  sysenv_printf(sys, "\n%-10s:", "FeasI(eq)");
  sysenv_printf(sys, " %-18.1e %-18.1e", f->prresmax, f->dubmax);
  sysenv_printf(sys, "\n%-10s:", "Obj");
  sysenv_printf(sys, " %-18.10e %-18.10e", f->probj, f->duobj);
  sysenv_printf(sys, "\n");
}

// The keys, values and bounds of the columns are required, while those of the constraints may be
// null and are then skipped or given defaults. Failures are reported in info->resp: 1 for memory,
// 12 for a bad column key, else the code of the stage or callback that stopped the run. The end
// event is sent on failure as well, so a callback can rely on it to close what the start event
// opened.
void purif_identifybasis(sysenv *sys, const purif_context *ctx, const purif_param *param,
                         int32_t copykeys, double cf, int32_t m, int32_t n, const double *c,
                         spmat *arow, spmat *acol, const int32_t *bkc, const double *blc,
                         const double *buc, const int32_t *bkx, const double *blx,
                         const double *bux, const int32_t *iskc, const int32_t *iskx,
                         const double *ixc, const double *ixx, const double *y, const double *slc,
                         const double *suc, const double *slx, const double *sux,
                         purif_bas *basis, int32_t *oskc, int32_t *oskx, double *xc, double *xx,
                         double *xb, double *yout, lu **luptr, purif_info *info, void *cbdata,
                         purif_callback cb, int64_t isize, int32_t *iwork, int64_t dsize,
                         double *dwork) {
  const int32_t loglevel = param->loglevel;
  lu *o = *luptr;
  info->tstart = now();
  // Remembered because the phases may change it; the cleanup gets the factor back in this mode.
  const int32_t pivotmode = ludat_getpivotmode(o);
  if (loglevel != 0) {
    sysenv_printbegin(sys, "Basis identification", 1, loglevel);
    if (loglevel > 5) {
      sysenv_printf(sys, "%-8s: %8.1e\n", "tolx", param->tolx);
      sysenv_printf(sys, "%-8s: %8.1e\n", "tols", param->tols);
      sysenv_printf(sys, "%-8s: %8.1e\n", "tolapiv", param->tolapiv);
      sysenv_printf(sys, "%-8s: %8.1e\n", "tollurpiv", param->tollurpiv);
    }
  }
  sysenv_assert(sys, kSrc, __LINE__, arow != nullptr && acol != nullptr);
  for (double *t : {&info->prtstart, &info->prtend, &info->dutstart, &info->dutend,
                    &info->cltstart, &info->cltend, &info->clptstart, &info->clptend,
                    &info->cldtstart, &info->cldtend})
    *t = 0.0;
  info->tcrash = 0.0;
  // Counts on from the value passed in, so the caller must have initialized the record before its
  // first run.
  ++info->ncalls;
  info->resp = inputstats(sys, ctx ? ctx->buf : nullptr, m, n, acol, iskx, info);
  LuHook hook{info, cbdata, cb};
  // If the input counts could not be made, everything up to the closing summary and the end event
  // is skipped.
  bool stats = info->resp == 0;
  if (stats) {
    info->szp = info->szpb = info->szz = info->szzb = info->szab = 0;
    info->priter = info->prmoves = info->prexam = info->prmovestot = 0;
    info->duiter = info->dumoves = 0;
    info->cliterp = info->cliterd = info->cldegp = info->cldegd = 0;
    info->clpran = info->cldran = 0;
    info->certflag = info->certkind = info->certindex = 0;
    info->certdir = 0.0;
    info->unused1 = info->unused2 = 0;
    // Compares the input key with the output key as the caller passed it, before the copy below
    // overwrites the latter. Fixed keys enter neither set.
    const auto count = [&](int32_t ik, int32_t ok) {
      if (ik == KVR_SK_LOW || ik == KVR_SK_UPR) {
        ++info->szz;
        if (ok == KVR_SK_BAS) ++info->szzb;
      } else if (ik == KVR_SK_SUPBAS) {
        ++info->szp;
        if (ok == KVR_SK_BAS) ++info->szpb;
      }
    };
    if (iskc && oskc)
      for (int32_t i = 0; i < m; ++i) count(iskc[i], oskc[i]);
    if (iskx && oskx)
      for (int32_t j = 0; j < n; ++j) count(iskx[j], oskx[j]);

    // The start event comes after the counters are reset, so the callback sees the new run's
    // figures. A nonzero answer becomes resp and no phase is started.
    info->resp = cb ? cb(cbdata, PURIF_EV_START, info) : 0;
    ludat_setprogresscb(o, &hook, lucallback);
    if (info->resp == 0) {
      ludat_settol(o, LU_TOL_RELPIV, param->tollurpiv);
      if (copykeys) {
        if (iskc && oskc) std::copy(iskc, iskc + m, oskc);
        std::copy(iskx, iskx + n, oskx);
      }
      // Starting values by input key.
      if (iskc && oskc && xc) {
        // Superbasic activities are clipped to their bounds and the others placed on the bound
        // their key names. Without bkc the rows count as fixed at 0. Any other key leaves xc[i] as
        // it was, whereas the column loop below rejects it.
        for (int32_t i = 0; i < m; ++i) {
          const int32_t k = iskc[i], bk = bkc ? bkc[i] : KVR_BK_FX;
          const double l = blc ? blc[i] : 0.0, u = buc ? buc[i] : 0.0;
          if (k == KVR_SK_SUPBAS) {
            double v = ixc ? ixc[i] : 0.0;
            if (purif_haslower(bk)) v = std::max(v, l);
            if (purif_hasupper(bk)) v = std::min(v, u);
            xc[i] = v;
          } else if (k == KVR_SK_LOW || k == KVR_SK_FIX) {
            xc[i] = l;
          } else if (k == KVR_SK_UPR) {
            xc[i] = u;
          }
        }
      }
      for (int32_t j = 0; j < n; ++j) {
        const int32_t k = iskx[j], bk = bkx[j];
        const double l = blx ? blx[j] : 0.0, u = bux ? bux[j] : DBL_MAX;
        if (k == KVR_SK_SUPBAS) {
          // An interior value may lie slightly outside its bounds: with a lower bound of 0, -1e-9
          // becomes 0.
          double v = ixx[j];
          if (purif_haslower(bk)) v = std::max(v, l);
          if (purif_hasupper(bk)) v = std::min(v, u);
          xx[j] = v;
        } else if (k == KVR_SK_LOW || k == KVR_SK_FIX) {
          xx[j] = l;
        } else if (k == KVR_SK_UPR) {
          xx[j] = u;
        } else {
          // An input key of basic ends here too, since the input is an interior solution that has
          // no basis yet. The remaining columns are left unset, and the nonzero resp keeps the
          // crash and the phases from using them.
          info->resp = 12;
          if (loglevel != 0) sysenv_printf(sys, "Unknown iskx[%d]: %d\n", j, k);
          break;
        }
      }
      // The caller may pass the same array for both, in which case the duals are updated in place.
      if (yout != y) std::copy(y, y + m, yout);
    }

    // Crash.
    if (info->resp == 0) {
      // The crash's own need plus room for the three arrays cut from the front; it must stay in
      // step with the crash block in purif_worksize.
      const int64_t need = std::max<int64_t>(11 * static_cast<int64_t>(m) + 2, n + 4 * static_cast<int64_t>(m) + 2) + n + 2 * static_cast<int64_t>(m);
      Area<int32_t> ib;
      Area<double> db;
      const int64_t dneed = 3 * static_cast<int64_t>(m) + 1;
      if (!ib.get(sys, need, isize, iwork) || !db.get(sys, dneed, dsize, dwork)) {
        info->resp = 1;
      } else {
        if (iskc && oskc) std::copy(iskc, iskc + m, oskc);
        // Done regardless of copykeys: the crash recognizes its candidates by the superbasic key
        // in oskx, so it has to start from the input keys.
        std::copy(iskx, iskx + n, oskx);
        // Position k starts with the artificial of row k, a complete basis by itself. The crash
        // relies on this, as it only replaces artificials and stops with a fatal error if it finds
        // something else in an uncovered row.
        for (int32_t k = 0; k < m; ++k) {
          basis[k] = {PURIF_VT_ART, k};
          xb[k] = 0.0;
        }
        // For m = 3 and n = 5, rowperm takes entries 0 to 2, rowinv 3 to 5 and pcols 6 to 10; the
        // workspace starts at 11, which is the value of used.
        int32_t *rowperm = ib.p, *rowinv = ib.p + m, *pcols = ib.p + 2 * static_cast<int64_t>(m);
        for (int32_t i = 0; i < m; ++i) rowperm[i] = rowinv[i] = i;
        int32_t np = 0;
        for (int32_t j = 0; j < n; ++j)
          if (iskx[j] == KVR_SK_SUPBAS) pcols[np++] = j;
        const int64_t used = 2 * static_cast<int64_t>(m) + n;
        crashbasis(sys, param, m, n, acol, arow, rowperm, rowinv, np, pcols, basis, oskc, oskx,
                   xx, xb, o, info, ib.size - used, ib.p + used, db.size, db.p);
      }
      ib.release(sys);
      db.release(sys);
    }

    // Primal phase.
    // A phase in the caller's workspaces, or in allocated ones when those
    // are short (resp 1 when they cannot be had).
    const auto phase = [&](void (*sizes)(int32_t, int32_t, int64_t *, int64_t *), auto run) {
      int64_t wi = 0, wd = 0;
      sizes(m, n, &wi, &wd);
      Area<int32_t> ib;
      Area<double> db;
      if (!ib.get(sys, wi, isize, iwork) || !db.get(sys, wd, dsize, dwork))
        info->resp = 1;
      else
        run(ib, db);
      ib.release(sys);
      db.release(sys);
    };
    if (info->resp == 0 && param->mode < 2)
      phase(purifpri_worksize, [&](Area<int32_t> &ib, Area<double> &db) {
        purifpri_optimize(cf, sys, param, m, n, c, arow, acol, bkc, blc, buc, bkx, blx, bux,
                          iskc, iskx, basis, oskc, oskx, xc, xx, xb, o, info, cbdata, cb, ib.size,
                          ib.p, db.size, db.p);
      });
    // Dual phase.
    if (info->resp == 0 && (param->mode == 0 || param->mode == 2))
      phase(purifdua_worksize, [&](Area<int32_t> &ib, Area<double> &db) {
        purifdua_optimize(sys, param, 0, m, n, c, cf, arow, acol, bkc, blc, buc, bkx, blx, bux,
                          iskc, iskx, y, slc, suc, slx, sux, basis, oskc, oskx, xc, xx, xb, yout,
                          o, info, cbdata, cb, ib.size, ib.p, db.size, db.p);
      });

    // Check loop.
    if (info->resp == 0 && info->solsta != KVR_SOL_STA_PRIM_INFEAS_CER &&
        info->solsta != KVR_SOL_STA_DUAL_INFEAS_CER) {
      // The checks and the polish need what the primal phase needs.
      int64_t wi = 0, wd = 0;
      // Not reached when a phase has found a certificate of infeasibility; the status it set then
      // stands, and neither the checks nor the cleanup touch it.
      purifpri_worksize(m, n, &wi, &wd);
      wd = std::max<int64_t>(wd, n);
      Area<int32_t> ib;
      Area<double> db;
      bool done = false;
      if (!ib.get(sys, wi, isize, iwork) || !db.get(sys, wd, dsize, dwork)) {
        info->resp = 1;
      } else {
        // Pass 0 checks the outcome of the phases and may polish it; pass 1 only measures what the
        // polish achieved.
        for (int32_t pass = 0; pass < 2 && info->resp == 0; ++pass) {
          if (pass == 0) {
            if (!ludat_isfactored(o)) {
              int32_t nart = 0, wli = 0, wlr = 0;
              lufac_worksize(m, m, &wli, &wlr);
              info->resp = pivlpext_refactor(sys, loglevel > 1, m, m, n, nullptr, nullptr, acol,
                                             basis, oskc, oskx, xc, xx, xb, nullptr, 0, o, &nart,
                                             ib.size, ib.p, db.size, db.p);
              // Artificials that entered during the refactorization pushed columns out of the
              // basis, so the nonbasic keys are rebuilt from the input keys.
              if (nart > 0) purifcle_restorekeys(m, n, iskc, iskx, oskc, oskx);
              if (info->resp != 0) break;
            }
            // Recomputes the basic values and the duals from the factor, so that the check judges
            // the basis itself and not rounding gathered during the phases.
            pivlpext_computebasicvalues(sys, m, acol, blc, basis, xc, xx, xb, o, db.size, db.p);
            pivlpext_refineduals(sys, m, acol, c, nullptr, yout, param->tols, basis, o, db.size,
                                 db.p);
          }
          int32_t nsuper = 0, nunk = 0, nart = 0;
          // A free variable may stay superbasic, having no bound to rest on; only bounded ones
          // count against the solution.
          if (oskc && bkc)
            for (int32_t i = 0; i < m; ++i)
              if (oskc[i] == KVR_SK_SUPBAS && bkc[i] != KVR_BK_FR) ++nsuper;
          for (int32_t j = 0; j < n; ++j) {
            if (oskx[j] == KVR_SK_SUPBAS && bkx[j] != KVR_BK_FR) ++nsuper;
            if (oskx[j] == KVR_SK_UNK) ++nunk;
          }
          for (int32_t k = 0; k < m; ++k)
            if (basis[k].vt == PURIF_VT_ART) {
              ++nart;
              // An artificial whose row has a nonzero dual counts as a superbasic, because its
              // value affects the objective. With a dual of zero, within tols, it may remain in
              // the basis.
              if (std::fabs(yout[basis[k].j]) > param->tols) ++nsuper;
            }
          if (loglevel != 0) {
            sysenv_printf(sys, "Check iteration: %d\n", pass);
            sysenv_printf(sys, "  # superbasics: %d\n", nsuper);
            sysenv_printf(sys, "  # unknowns   : %d\n", nunk);
            sysenv_printf(sys, "  # artificials: %d\n", nart);
          }
          purifpri_checkprimal(cf, sys, param, m, n, c, acol, bkc, blc, buc, bkx, blx, bux, oskc,
                               iskx, basis, oskx, xc, xx, xb, info, db.size, db.p);
          prf_duainflp(sys, param, m, n, c, cf, arow, acol, bkc, blc, buc, bkx, blx, bux, basis,
                       oskc, oskx, yout, info, db.size, db.p);
          // Both infeasibilities must be within the larger of the absolute and the scaled relative
          // tolerance, and no key may be unknown. Leftover superbasics are accepted in the
          // single-phase modes, where the other phase has not run to remove them.
          done = info->prmax <= std::max(param->tolx, std::max(1.0, info->prrhsmax) * param->tolrelx) &&
                 info->dumax <= std::max(param->tols, std::max(1.0, info->ducbmax) * param->tolrels) &&
                 nunk == 0 && (nsuper == 0 || param->mode == 1 || param->mode == 2);
          purif_printsummary(sys, param, info);
          // Polishing is aimed at superbasics, so with none left a failed check goes straight to
          // the cleanup.
          if (done || pass == 1 || nsuper == 0) break;
          purifpri_polish(cf, sys, param, m, n, c, arow, acol, bkc, blc, buc, bkx, blx, bux,
                          iskc, iskx, basis, oskc, oskx, xc, xx, xb, o, info, cbdata, cb,
                          ib.size, ib.p, db.size, db.p);
          // The polish may change the basis: the duals follow it.
          if (info->resp == 0 && info->prosta == 0 && ludat_isfactored(o))
            pivlpext_refineduals(sys, m, acol, c, nullptr, yout, param->tols, basis, o, db.size,
                                 db.p);
        }
      }
      ib.release(sys);
      db.release(sys);
      if (info->resp == 0 && done) {
        info->prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
        info->solsta = KVR_SOL_STA_OPTIMAL;
      } else if (info->resp == 0) {
        // From here the basis missed the tolerances or kept superbasics, and the cleanup takes
        // over.
        ludat_setpivotmode(o, pivotmode);
        int64_t ci = 0, cd = 0;
        purif_cleanworksize(m, n, &ci, &cd);
        Area<int32_t> cib;
        Area<double> cdb;
        if (!cib.get(sys, ci, isize, iwork) || !cdb.get(sys, cd, dsize, dwork)) {
          info->resp = 1;
        } else {
          if (loglevel > 2) purif_printsummary(sys, param, info);
          purifcle_clean(cf, sys, ctx, param, m, n, c, arow, acol, bkc, blc, buc, bkx, blx, bux,
                         iskc, iskx, basis, oskc, oskx, xx, xb, yout, luptr, info, cbdata, cb,
                         cib.size, cib.p, cdb.size, cdb.p);
          // The cleanup receives the pointer by address and may put another factor there, so the
          // local copy is refreshed before it is used again.
          o = *luptr;
        }
        cib.release(sys);
        cdb.release(sys);
      }
    }
    // A last detailed check in the single-phase modes.
    if (param->mode == 1 || param->mode == 2) {
      // Refreshes the infeasibility figures in info after a possible cleanup. If the area cannot
      // be had the check is skipped and resp stays as it is.
      const int64_t need = std::max<int64_t>(2 * static_cast<int64_t>(m), n);
      Area<double> db;
      if (db.get(sys, need, dsize, dwork)) {
        if (param->mode == 1) {
          // Its detail lines only when the run logs at all.
          purif_param p = *param;
          p.debug = param->loglevel > 0 ? 10 : param->debug;
          purifpri_checkprimal(cf, sys, &p, m, n, c, acol, bkc, blc, buc, bkx, blx, bux, oskc,
                               iskx, basis, oskx, xc, xx, xb, info, db.size, db.p);
        } else {
          prf_duainflp(sys, param, m, n, c, cf, arow, acol, bkc, blc, buc, bkx, blx, bux, basis,
                       oskc, oskx, yout, info, db.size, db.p);
        }
      }
      db.release(sys);
    }
    // Recounted from the final basis, since polish and cleanup may have changed which artificials
    // remain.
    info->szab = 0;
    for (int32_t k = 0; k < m; ++k)
      if (basis[k].vt == PURIF_VT_ART) ++info->szab;
  }
  // Set before the summary and the end event so that both see a finished run, and once more at the
  // very end to include the callback's own time.
  info->tend = now();
  purif_printsummary(sys, param, info);
  info->lustat = *ludat_getstatsarea(o);
  // The hook is a local variable, so the factor, which outlives this call, must not keep a pointer
  // to it.
  ludat_setprogresscb(o, nullptr, nullptr);
  if (loglevel != 0) sysenv_printend(sys, "Basis identification", 1, loglevel, nullptr);
  if (cb) {
    const int32_t a = cb(cbdata, PURIF_EV_END, info);
    // The callback's answer counts only if nothing failed earlier; the first error is the one
    // reported.
    if (info->resp == 0) info->resp = a;
  }
  info->tend = now();
}
