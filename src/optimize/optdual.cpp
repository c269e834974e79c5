/*
 * Rewrites a linear program as the standard form of its dual when that looks cheaper to solve, and
 * turns an answer for that form back into values, keys and duals of the problem. optdual_dualize
 * walks the columns, then the rows, noting which row or variable supplies each bound of a row's
 * dual. It may end there with a dual infeasibility certificate, decline the dual, or let build
 * create the form and hand the bound owners to the odat record. optdual_getsolution and
 * optdual_getbasic later start from the keys left by that set-up. Both repeat build's walk over
 * split rows and bound slacks, so the column order must stay the same in all three.
 */
#include "optimize/optdual.h"

#include <kovra.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "cpub/intmath.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "optimize/optdat.h"
#include "optimize/opttask.h"

namespace {

const char *const kSrc = "src/optimize/optdual";
// Absolute tolerance of the column and row passes, applied to reduced costs as well as to bounds
// on a row's dual. A reduced cost of 5e-9 counts as zero.
constexpr double kTol = 1e-8;

bool haslower(int32_t bk) { return bk == KVR_BK_LO || bk == KVR_BK_FX || bk == KVR_BK_RA; }
bool hasupper(int32_t bk) { return bk == KVR_BK_UP || bk == KVR_BK_FX || bk == KVR_BK_RA; }
// A tie goes to the lower bound. build and both back-mappings use this test to choose the bound a
// ranged variable is measured from, so they have to agree on it.
bool fromupper(double bl, double bu) { return std::fabs(bu) < std::fabs(bl); }
// Statuses whose solution is a ray instead of a point. The back-mappings multiply bounds and costs
// by 0 for them and by 1 otherwise.
bool certificate(int32_t prosta) {
  return prosta == KVR_PRO_STA_PRIM_INFEAS || prosta == KVR_PRO_STA_DUAL_INFEAS ||
         prosta == KVR_PRO_STA_PRIM_AND_DUAL_INFEAS;
}

// Keys of a dual infeasibility certificate by bound key, and the key of a
// row that leaves the basis when its owner enters it.
int32_t certkey(int32_t bk) {
  switch (bk) {
    case KVR_BK_LO: case KVR_BK_RA: return KVR_SK_LOW;
    case KVR_BK_UP: return KVR_SK_UPR;
    case KVR_BK_FX: return KVR_SK_FIX;
    default: return KVR_SK_SUPBAS;
  }
}
// A free row would fall into the default too, but writecertificate skips free rows before it asks
// for this key.
int32_t leavekey(int32_t bk) {
  switch (bk) {
    case KVR_BK_LO: case KVR_BK_RA: return KVR_SK_LOW;
    case KVR_BK_FX: return KVR_SK_FIX;
    default: return KVR_SK_UPR;
  }
}

// The working state of one choice: the problem, the solution records and
// the row duals' bounds with their owners.
struct Dual {
  sysenv *sys;
  opttask *t;
  optsol *sols[2];  // the interior solution, and bassol or NULL
  odat *od;
  // none is m + n, the owner code of a bound that does not exist.
  int32_t m, n, none;
  // Owner codes for the lower and upper bound of y_i: i when the row's own type gives the bound, m
  // + j when column singleton j gives it, none otherwise. With m = 3 and n = 5, code 4 is variable
  // 1 and code 8 means no bound.
  int32_t *gly = nullptr, *guy = nullptr;
  // Bound values that go with the owner codes. Without an owner they hold -DBL_MAX or DBL_MAX, so
  // test the owner before using them in arithmetic.
  double *ly = nullptr, *uy = nullptr;

  // One owner for both bounds pins y_i to a single value. That holds for a free row, where y_i =
  // -cc_i, and for a row whose dual a free singleton has fixed. Such a row gets no y column.
  bool fixed(int32_t i) const { return gly[i] == guy[i] && gly[i] != none; }
  bool isvar(int32_t owner) const { return owner >= m && owner < none; }
  // Both records receive the set-up keys, because each back-mapping reads them from its own record
  // to tell what was left at a bound.
  void setskc(int32_t i, int32_t sk) {
    for (optsol *s : sols)
      if (s) s->skc[i] = sk;
  }
  // Key 0 marks a singleton whose value is still open because it may own a bound of a row's dual.
  void setskx(int32_t j, int32_t sk) {
    for (optsol *s : sols)
      if (s) s->skx[j] = sk;
  }
  // A bound's previous owner is left at its own bound.
  void release(int32_t owner) {
    // A tighter bound on y_i leaves the old owner's own dual condition slack, and by
    // complementarity its row or variable then sits at its bound.
    if (owner == none) return;
    if (owner < m)
      setskc(owner, t->bkc[owner] == KVR_BK_UP ? KVR_SK_UPR : KVR_SK_LOW);
    else
      setskx(owner - m, t->bkx[owner - m] == KVR_BK_UP ? KVR_SK_UPR : KVR_SK_LOW);
  }
  // The pointers are cleared as well, since a successful build moves these arrays into the odat
  // record and this struct must then no longer free them.
  void freework() {
    sysenv_free(sys, kSrc, __LINE__, gly);
    sysenv_free(sys, kSrc, __LINE__, guy);
    sysenv_free(sys, kSrc, __LINE__, ly);
    sysenv_free(sys, kSrc, __LINE__, uy);
    gly = guy = nullptr;
    ly = uy = nullptr;
  }
};

// The first entry of column j in a row that is not free (1.0 without one).
double firstentry(const opttask *t, int32_t j) {
  // A singleton may also have entries in free rows. Skipping those finds the coefficient that ties
  // it to the dual it bounds.
  const spmat *a = t->acol;
  for (int64_t p = a->ptrb[j]; p < a->ptre[j]; ++p)
    if (t->bkc[a->sub[p]] != KVR_BK_FR) return a->val[p];
  return 1.0;
}

// The ray of a dual infeasibility: variable js moves in direction dir, and
// each singleton owning the bound that would stop it moves along so that the
// row stays where it is.
void writecertificate(Dual &d, int32_t js, double dir) {
  opttask *t = d.t;
  const int32_t m = d.m, n = d.n;
  const spmat *a = t->acol;
  optsol *sol = d.sols[0], *bas = d.sols[1];
  sol->solsta = KVR_SOL_STA_DUAL_INFEAS_CER;
  for (int32_t i = 0; i < m; ++i) {
    sol->skc[i] = certkey(t->bkc[i]);
    sol->xc[i] = sol->y[i] = sol->slc[i] = sol->suc[i] = 0.0;
  }
  for (int32_t j = 0; j < n; ++j) {
    sol->skx[j] = certkey(t->bkx[j]);
    sol->xx[j] = sol->slx[j] = sol->sux[j] = 0.0;
  }
  // A unit step in js sets the length of the ray, and the other movers are scaled from it.
  sol->xx[js] = dir;
  sol->skx[js] = KVR_SK_SUPBAS;
  if (bas) {
    bas->solsta = KVR_SOL_STA_DUAL_INFEAS_CER;
    // Starts from the basis made up of the m rows. When a singleton enters further down, its row
    // leaves, so the number of basic keys stays at m.
    for (int32_t i = 0; i < m; ++i) {
      bas->skc[i] = KVR_SK_BAS;
      bas->xc[i] = bas->y[i] = bas->slc[i] = bas->suc[i] = 0.0;
    }
    for (int32_t j = 0; j < n; ++j) {
      bas->skx[j] = certkey(t->bkx[j]);
      bas->xx[j] = bas->slx[j] = bas->sux[j] = 0.0;
    }
    bas->xx[js] = dir;
    bas->skx[js] = KVR_SK_SUPBAS;
  }
  for (int64_t p = a->ptrb[js]; p < a->ptre[js]; ++p) {
    const int32_t i = a->sub[p];
    const double aij = a->val[p];
    // A free row does not limit the ray; its activity is worked out at the end.
    if (t->bkc[i] == KVR_BK_FR) continue;
    if (aij == 0.0) sysenv_fatal(d.sys, kSrc, __LINE__, "Zero entry in the certificate column");
    // A step that raises the row's activity meets the owner of y_i's lower bound, one that reduces
    // it meets the owner of the upper bound. With aij = -2 and dir = 1 the activity falls by 2, so
    // guy is read.
    const bool low = dir * aij > 0;
    const int32_t k = low ? d.gly[i] : d.guy[i];
    sysenv_assert(d.sys, kSrc, __LINE__, k != d.none);
    // The row itself owns the bound, so it is open in this direction and its activity may follow
    // js without any compensation.
    if (k < m) {
      sol->xc[k] = aij * dir;
      sol->skc[k] = KVR_SK_SUPBAS;
      if (bas) bas->xc[k] = aij * dir;
      continue;
    }
    const int32_t v = k - m;
    const double ak = firstentry(t, v);
    // Cancels the change that js makes in row i, since ak times this step plus aij * dir is 0.
    // With aij = 6, dir = 1 and ak = 3 the singleton moves by -2.
    sol->xx[v] = -aij * dir / ak;
    sol->skx[v] = KVR_SK_SUPBAS;
    if (bas) {
      if (ak == 0.0)
        sysenv_fatal(d.sys, kSrc, __LINE__, low ? "gly p: %d aip: %e i: %d\n" : "guy p: %d aip: %e i: %d\n",
                     v, aij, i);
      // The exchange is made once per singleton. A second one would take another row out of the
      // basis with no variable coming in for it.
      if (bas->skx[v] != KVR_SK_BAS) {
        bas->skx[v] = KVR_SK_BAS;
        bas->xx[v] = -aij * dir / ak;
        bas->skc[i] = leavekey(t->bkc[i]);
      }
    }
  }
  // The activities of the ray, free rows included.
  for (optsol *s : d.sols) {
    if (!s) continue;
    // Replaces the activities set above by sums over the finished ray. Rows held in place come out
    // as terms that cancel.
    std::fill(s->xc, s->xc + m, 0.0);
    for (int32_t j = 0; j < n; ++j)
      if (s->xx[j] != 0.0)
        for (int64_t p = a->ptrb[j]; p < a->ptre[j]; ++p) s->xc[a->sub[p]] += a->val[p] * s->xx[j];
  }
}

// The fill estimate: rows and variables as nodes of the bipartite graph of
// A, the densest removed greedily while they pass the density test, then
// the sums of g(g-1) over the rows left (the dual's normal matrix) and the
// variables left (the primal's). Memory running out chooses the primal.
bool estimatedual(Dual &d) {
  sysenv *sys = d.sys;
  opttask *t = d.t;
  const int32_t m = d.m, n = d.n, nodes = m + n;
  spmat *arow = t->arow, *own = nullptr;
  // The row store may be absent. A temporary transpose then supplies the row degrees and is freed
  // on the way out; otherwise own stays null and the task keeps its store.
  if (!arow) {
    if (!spmat_transpose(t->acol, nullptr, 0, 0, &own)) return false;
    arow = own;
  }
  const spmat *acol = t->acol;
  // The extra element keeps the range searched for the maximum non-empty even when there are no
  // rows and no variables.
  int32_t *deg = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(nodes) + 1);
  int32_t *next = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(nodes) + 1);
  int32_t maxdeg = 0, *head = nullptr;
  if (deg && next) {
    for (int32_t i = 0; i < m; ++i)
      deg[i] = static_cast<int32_t>(arow->ptre[i] - arow->ptrb[i]);
    for (int32_t j = 0; j < n; ++j)
      deg[m + j] = static_cast<int32_t>(acol->ptre[j] - acol->ptrb[j]);
    maxdeg = *std::max_element(deg, deg + nodes + 1);
    head = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(maxdeg) + 1);
  }
  bool dual = false;
  if (deg && next && head) {
    std::fill(head, head + maxdeg + 1, -1);
    int64_t alive = nodes, total = 0;
    // Hangs each node into the list of its degree: head[g] is the first node and next links the
    // others. total ends up as the sum of the degrees, twice the number of entries.
    for (int32_t k = nodes - 1; k >= 0; --k) {
      total += deg[k];
      next[k] = head[deg[k]];
      head[deg[k]] = k;
    }
    // Removed nodes get degree -1.
    int32_t dr = 0, dv = 0;
    bool stop = false;
    // Walks the lists from the highest degree down. Degrees below 2 can be left out because g(g-1)
    // is 0 for them.
    for (int32_t g = maxdeg; g >= 2 && !stop; --g) {
      while (head[g] >= 0 && !stop) {
        const int32_t k = head[g];
        head[g] = next[k];
        if (deg[k] < 0) continue;
        // Removing a neighbour reduces a node's degree without moving it between lists. Such a
        // stale node is rehung here under its current degree, in a list the descent has not passed
        // yet.
        if (deg[k] < g) {
          next[k] = head[deg[k]];
          head[deg[k]] = k;
          continue;
        }
        // Divided by alive, the test stops the removal once g is below 5 times the logarithm plus
        // the average degree. With 1000 nodes left, a logarithm of 10 and a degree sum of 6000 the
        // limit is 56: a node of degree 56 is still removed, one of degree 55 ends the loop.
        if (int64_t{g} * alive < 5 * alive * intmath_ceillog2_i64(alive) + total) {
          stop = true;
          break;
        }
        alive -= 1;
        // An edge is counted at both of its ends, so a node with g live edges takes 2g out of the
        // degree sum.
        total -= 2 * int64_t{g};
        deg[k] = -1;
        const spmat *a = k < m ? arow : acol;
        const int32_t v = k < m ? k : k - m, base = k < m ? m : 0;
        // Neighbours already removed carry -1, and the test for a positive degree passes over
        // them.
        for (int64_t p = a->ptrb[v]; p < a->ptre[v]; ++p)
          if (deg[base + a->sub[p]] > 0) --deg[base + a->sub[p]];
        ++(k < m ? dr : dv);
      }
    }
    // A row with g entries produces a dense g by g block in the product A'DA, and a variable does
    // the same in ADA'. The off-diagonal places number g(g-1), so degree 4 counts 12. Overlapping
    // blocks are counted more than once, which makes both sums upper estimates.
    int64_t r = 0, vsum = 0;
    for (int32_t k = 0; k < nodes; ++k) {
      if (deg[k] < 0) continue;
      const int64_t g = deg[k];
      (k < m ? r : vsum) += g * (g - 1);
    }
    dual = optdual_prefersdual(r, vsum, dr, dv) != 0;
  }
  sysenv_free(sys, kSrc, __LINE__, deg);
  sysenv_free(sys, kSrc, __LINE__, next);
  sysenv_free(sys, kSrc, __LINE__, head);
  spmat_free(&own);
  return dual;
}

// The sizes the column pass and the row pass found.
struct Sizes {
  // Fields starting with p measure the primal form, where slack columns count among the columns,
  // the singletons and the entries.
  int32_t prows = 0, pcols = 0, pvars = 0, pranged = 0, pfree = 0, psing = 0;
  int64_t pnz = 0;
  // The dual's matrix has its columns in this order: numycol y columns, nsplit second columns of
  // split ranged rows, nslack bound slacks. nblo includes the nbup ranged columns.
  int32_t numyrow = 0, numycol = 0, nsplit = 0, nslack = 0, nblo = 0, nbup = 0, nfr = 0;
  int32_t columns = 0;
  int64_t nz = 0;
};

// The dual standard form into od. Everything is built aside and stored only
// when nothing ran out: 0, or 1 with od untouched.
int32_t build(Dual &d, const Sizes &z) {
  sysenv *sys = d.sys;
  opttask *t = d.t;
  odat *od = d.od;
  const int32_t m = d.m, n = d.n, none = d.none;
  const int32_t cols = z.columns, nrow = z.numyrow, ny = z.numycol, nblo = z.nblo, nbup = z.nbup;
  const int32_t *bkc = t->bkc, *bkx = t->bkx;
  const double *blc = t->blc, *buc = t->buc, *blx = t->blx, *bux = t->bux, *cc = t->cc, *cx = t->c;
  const int32_t *conmap = od->conmap, *varmap = od->varmap;
  // Until a back-mapping writes the inverse map, coninv holds the entry count of each row's y
  // column. Further down it turns into the write position within that column.
  int32_t *fill = od->coninv;
  const int32_t *gly = d.gly, *guy = d.guy;
  const double *ly = d.ly, *uy = d.uy;
  const spmat *a = t->acol;

  // The parts are collected in a local record, so that a failed allocation can be undone by drop
  // without touching the fields of od.
  odat f{};
  const int64_t size = optdat_bufsize(cols, nrow, nbup);
  f.buf = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(size));
  // At least one element is requested, so that a null pointer can be read as a failure even when
  // the form has no columns.
  f.varidx = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max(cols, 1)));
  f.skx = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max(cols, 1)));
  f.skz = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max(nbup, 1)));
  f.acol = spmat_create(sys, t->menv, std::max(cols, 1), std::max(nrow, 1));
  bool ok = f.buf && f.varidx && f.skx && f.skz && f.acol &&
            spmat_allocpool(kSrc, __LINE__, f.acol, std::max<int64_t>(z.nz, 1));
  auto drop = [&] {
    sysenv_free(sys, kSrc, __LINE__, f.buf);
    sysenv_free(sys, kSrc, __LINE__, f.varidx);
    sysenv_free(sys, kSrc, __LINE__, f.skx);
    sysenv_free(sys, kSrc, __LINE__, f.skz);
    spmat_free(&f.acol);
    spmat_free(&f.arow);
  };
  if (!ok) {
    drop();
    return 1;
  }
  optdat_carve(sys, f.buf, cols, nrow, nblo, nbup, &f);
  spmat *ac = f.acol;
  spmat_setnvec(ac, cols);
  spmat_setvlen(ac, nrow);

  // Room for every column before any entry is written.
  int32_t s2 = ny;
  // The counts in fill leave out fixed variables and the singletons that became bounds, as neither
  // writes an entry into a y column. A dual fixed by the column pass has its value stored right
  // away.
  for (int32_t i = 0; i < m; ++i) {
    if (conmap[i] >= ny) {
      for (optsol *s : d.sols)
        if (s) s->y[i] = ly[i];
      continue;
    }
    if (!spmat_resizevec(ac, conmap[i], fill[i]))
      sysenv_fatal(sys, kSrc, __LINE__, "1. Out of internal space in dacol");
    // A ranged row whose key is still 0 is split in two, and the second column needs as much room
    // as the first.
    if (bkc[i] == KVR_BK_RA && d.sols[0]->skc[i] == 0 &&
        !spmat_resizevec(ac, s2++, fill[i]))
      sysenv_fatal(sys, kSrc, __LINE__, "2. Out of internal space in dacol");
  }
  sysenv_assert(sys, kSrc, __LINE__, s2 == ny + z.nsplit);
  for (int32_t k = s2; k < cols; ++k)
    if (!spmat_resizevec(ac, k, 1)) sysenv_fatal(sys, kSrc, __LINE__, "4. Out of internal space in dacol");
  // The counts have served their purpose; from here fill[i] is the next free place in the y column
  // of row i.
  for (int32_t i = 0; i < m; ++i) fill[i] = 0;

  double *c = f.c, *b = f.b;
  double cfix = t->cfix;
  // c[j] less what the rows with a fixed dual take of it.
  auto reduced = [&](int32_t j) {
    double e = cx[j];
    for (int64_t p = a->ptrb[j]; p < a->ptre[j]; ++p)
      if (conmap[a->sub[p]] >= ny) e -= a->val[p] * ly[a->sub[p]];
    return e;
  };
  // The entry of singleton j in the row with a y column (the only one).
  auto singleton = [&](int32_t j, int32_t i, bool upper) {
    // Rows with a fixed dual are passed over, because a singleton may have further entries in free
    // rows.
    double aij = 0.0;
    int32_t found = 0, row = -1;
    for (int64_t p = a->ptrb[j]; p < a->ptre[j]; ++p)
      if (conmap[a->sub[p]] < ny) ++found, row = a->sub[p], aij = a->val[p];
    if (upper && found > 1) sysenv_fatal(sys, kSrc, __LINE__, "p!=nrow");
    if (found == 0) sysenv_fatal(sys, kSrc, __LINE__, upper ? "3. Singleton not found" : "2. Singleton not found");
    if (row != i) {
      sysenv_printf(sys, upper ? "\ni=%d  subj[p]=%d" : "\ni=%d subj[p]=%d", i, row);
      sysenv_fatal(sys, kSrc, __LINE__, upper ? "3. Singleton error" : "Singleton error");
    }
    return aij;
  };
  // A singleton at its bound adds bound * (c_j - a y_i) to the dual objective.
  auto owner = [&](int32_t i, int32_t j, bool upper) {
    if (upper) {
      if (od->varinv[j] != 1) sysenv_fatal(sys, kSrc, __LINE__, "Not a singleton");
      if (bkx[j] == KVR_BK_FX || bkx[j] == KVR_BK_RA) sysenv_fatal(sys, kSrc, __LINE__, "D.");
    }
    const double aij = singleton(j, i, upper), e = reduced(j);
    const int32_t col = conmap[i];
    // An upper bound has the same form as a lower one, because -bux * sux equals bux * (c_j - a
    // y_i). With blx = 2, a = 3 and a reduced cost of 5 the term is 2 * (5 - 3 y), so the column's
    // cost falls by 6 and cfix grows by 10.
    if (haslower(bkx[j])) c[col] -= aij * blx[j], cfix += e * blx[j];
    if (hasupper(bkx[j])) c[col] -= aij * bux[j], cfix += e * bux[j];
  };
  for (int32_t i = 0; i < m; ++i) {
    const int32_t col = conmap[i], sk = d.sols[0]->skc[i];
    if (col >= ny) {
      if (gly[i] != guy[i]) sysenv_fatal(sys, kSrc, __LINE__, "F.");
      if (gly[i] < m) {
        // For a free row y_i + cc_i is 0, so it adds nothing to the objective.
        sysenv_assert(sys, kSrc, __LINE__, bkc[i] == KVR_BK_FR);
        continue;
      }
      if (sk != KVR_SK_FIX && sk != KVR_SK_UPR && sk != KVR_SK_LOW)
        sysenv_fatal(sys, kSrc, __LINE__, "Unexpected skc");
      // A free singleton fixed this dual, and the key tells at which bound the row was left. The
      // singleton has no bounds and so no objective term of its own.
      const double v = sk == KVR_SK_UPR ? buc[i] : blc[i];
      cfix += v * (ly[i] + cc[i]);
      continue;
    }
    // While the row owns its bound, its term blc * (y_i + cc_i) is added here. Once another owner
    // has replaced it, its key is set and the tests on sk below add the term instead, so it is
    // counted once.
    if (gly[i] < m) {
      if (gly[i] != i || bkc[i] != KVR_BK_LO) sysenv_fatal(sys, kSrc, __LINE__, "A.");
      c[col] += blc[i];
      cfix += cc[i] * blc[i];
    } else if (gly[i] != none) {
      owner(i, gly[i] - m, false);
    }
    if (guy[i] < m) {
      if (guy[i] != i || bkc[i] != KVR_BK_UP) sysenv_fatal(sys, kSrc, __LINE__, "C.");
      c[col] += buc[i];
      cfix += cc[i] * buc[i];
    } else if (guy[i] != none) {
      owner(i, guy[i] - m, true);
    }
    if (sk == KVR_SK_FIX || sk == KVR_SK_LOW) {
      c[col] += blc[i];
      cfix += cc[i] * blc[i];
    } else if (sk == KVR_SK_UPR) {
      c[col] += buc[i];
      cfix += cc[i] * buc[i];
    }
  }

  // Dual rows: a'y plus the bound slacks equals c_j, each variable measured
  // from its bound of smaller magnitude.
  auto append = [&](int32_t col, int32_t pos, int32_t r, double v) {
    const int64_t q = ac->ptrb[col] + pos;
    sysenv_assert(sys, kSrc, __LINE__, q < ac->ptre[col]);
    ac->sub[q] = r;
    ac->val[q] = v;
  };
  // Slacks are handed out in variable order, the lower one before the upper one. Both
  // back-mappings walk them in this order.
  int32_t slack = ny + z.nsplit;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t r = varmap[j], bk = bkx[j];
    if (r >= nrow) continue;
    // Measuring from s turns blx * slx - bux * sux into (blx - s) * slx + (s - bux) * sux + s * (e
    // - a'y). With bounds -1 and 10, s is -1 and the two slack costs are 0 and -11.
    double s = 0.0;
    if (bk == KVR_BK_LO) s = blx[j];
    else if (bk == KVR_BK_UP) s = bux[j];
    else if (bk == KVR_BK_FX || bk == KVR_BK_RA) s = fromupper(blx[j], bux[j]) ? bux[j] : blx[j];
    double e = cx[j];
    for (int64_t p = a->ptrb[j]; p < a->ptre[j]; ++p) {
      const int32_t i = a->sub[p];
      const double aij = a->val[p];
      if (conmap[i] < ny) {
        append(conmap[i], fill[i]++, r, aij);
        c[conmap[i]] -= aij * s;
        // A split ranged row's pair carries y_i + cc_i.
        if (bkc[i] == KVR_BK_RA && d.sols[0]->skc[i] == 0) e += aij * cc[i];
      } else {
        e -= aij * ly[i];
      }
    }
    // e now holds c_j with the known duals moved to the right-hand side. The offsets of the y
    // columns are taken off b later, by shift.
    b[r] = e;
    cfix += e * s;
    if (haslower(bk)) {
      c[slack] = blx[j] - s;
      append(slack++, 0, r, 1.0);
    }
    if (hasupper(bk)) {
      c[slack] = s - bux[j];
      append(slack++, 0, r, -1.0);
    }
  }
  sysenv_assert(sys, kSrc, __LINE__, slack == cols);

  // Variables left at a value: their share of the objective.
  for (int32_t j = 0; j < n; ++j) {
    if (varmap[j] < nrow) continue;
    const int32_t sk = d.sols[0]->skx[j], bk = bkx[j];
    // Key 0 belongs to a singleton that owns a bound of a row's dual; owner has already added its
    // objective term.
    if (sk == 0) continue;
    double v = 0.0;
    if (sk == KVR_SK_LOW || sk == KVR_SK_FIX) {
      sysenv_assert(sys, kSrc, __LINE__, haslower(bk));
      if (bk == KVR_BK_FX) sysenv_assert(sys, kSrc, __LINE__, std::fabs(bux[j] - blx[j]) < 1e-6);
      v = blx[j];
    } else if (sk == KVR_SK_UPR) {
      sysenv_assert(sys, kSrc, __LINE__, hasupper(bk));
      v = bux[j];
    }
    if (v == 0.0) continue;
    for (int64_t p = a->ptrb[j]; p < a->ptre[j]; ++p)
      if (conmap[a->sub[p]] < ny) c[conmap[a->sub[p]]] -= a->val[p] * v;
    cfix += reduced(j) * v;
  }

  // Split ranged rows: the second column the negated first; y_i + cc_i =
  // first - second with blc on the first and buc on the second.
  s2 = ny;
  for (int32_t i = 0; i < m; ++i) {
    if (conmap[i] >= ny || bkc[i] != KVR_BK_RA || d.sols[0]->skc[i] != 0) continue;
    const int32_t c1 = conmap[i];
    // Reads c[c1] before the next line adds blc to it. If the variables' offsets left -4 there and
    // the range is 1 to 9, the second cost becomes -(9 - 4) = -5 and the first -4 + 1 = -3.
    c[s2] = -(buc[i] + c[c1]);
    c[c1] += blc[i];
    const int64_t len = ac->ptre[c1] - ac->ptrb[c1];
    for (int64_t q = 0; q < len; ++q) {
      ac->sub[ac->ptrb[s2] + q] = ac->sub[ac->ptrb[c1] + q];
      ac->val[ac->ptrb[s2] + q] = -ac->val[ac->ptrb[c1] + q];
    }
    ++s2;
  }

  // Each y column onto its block: shifted to its bound (measured down from
  // an upper one), the free ones as they are.
  int32_t k1 = 0, k2 = nblo - nbup, kf = nblo, kb = 0;
  auto shift = [&](int32_t col, double by, bool down) {
    // Writes y as by + t, or as by - t when measured down. The constant part moves to cfix and b,
    // and the downward case flips the cost and the column. Both updates have to read the old
    // signs, so the flip comes last.
    cfix += c[col] * by;
    for (int64_t q = ac->ptrb[col]; q < ac->ptre[col]; ++q) b[ac->sub[q]] -= by * ac->val[q];
    if (down) {
      c[col] = -c[col];
      spmat_scalevec(ac, col, -1.0);
    }
  };
  s2 = ny;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t col = conmap[i];
    if (col >= ny) continue;
    if (bkc[i] == KVR_BK_RA && d.sols[0]->skc[i] == 0) {
      // The two halves of a split row are already non-negative with no upper limit, so they need
      // no shift.
      f.varidx[k1++] = col;
      f.varidx[k1++] = s2++;
      continue;
    }
    const bool lo = gly[i] != none, up = guy[i] != none;
    if (lo && up) {
      // Bounds that cross within the tolerance leave a zero range.
      f.bu[kb++] = std::max(uy[i] - ly[i], 0.0);
      // With ly = -5 and uy = 2 the column counts down from 2, so y = 2 - t with 0 <= t <= 7. Both
      // back-mappings repeat this comparison and must reach the same side.
      if (std::fabs(ly[i]) <= std::fabs(uy[i]))
        shift(col, ly[i], false);
      else
        shift(col, uy[i], true);
      // k2 and kb advance together, so the k-th entry of bu belongs to position nblo - nbup + k.
      // The back-mappings rely on this to find a column's range.
      f.varidx[k2++] = col;
    } else if (lo) {
      shift(col, ly[i], false);
      f.varidx[k1++] = col;
    } else if (up) {
      shift(col, uy[i], true);
      f.varidx[k1++] = col;
    } else {
      f.varidx[kf++] = col;
    }
  }
  // The bound slacks complete the block of columns that have a lower bound of 0 and no upper
  // bound.
  for (int32_t k = ny + z.nsplit; k < cols; ++k) f.varidx[k1++] = k;

  // The dual is maximized: the form minimizes its negative.
  cfix = -cfix;
  for (int32_t k = 0; k < cols; ++k) c[k] = -c[k];
  // The row pass counted the blocks in advance. A mismatch means that its classification and the
  // one above have drifted apart, leaving gaps or overlaps in varidx.
  if (k1 != nblo - nbup || kb != nbup || kf - nblo != z.nfr) {
    sysenv_printf(sys, "\ndnblo=%d  drnblo=%d", nblo - nbup, k1);
    sysenv_printf(sys, "\ndnbup=%d  drnbup=%d", nbup, kb);
    sysenv_printf(sys, "\ndrnran=%d", 0);
    sysenv_fatal(sys, kSrc, __LINE__, "Counting error");
  }
  // The interior point reads the matrix by rows as well.
  if (!spmat_transpose(ac, nullptr, 0, 0, &f.arow)) {
    drop();
    return 1;
  }

  // Nothing from here on can fail. The record takes over the arrays gathered in f.
  od->isdual = 1;
  od->rnumcon = nrow;
  od->rnumvar = cols;
  od->nblo = nblo;
  od->nbup = nbup;
  od->nfr = z.nfr;
  od->varidx = f.varidx;
  od->cfix = cfix;
  od->c = f.c;
  od->b = f.b;
  od->bu = f.bu;
  od->buf = f.buf;
  od->acol = f.acol;
  od->arow = f.arow;
  od->skx = f.skx;
  od->skz = f.skz;
  od->x = f.x;
  od->xu = f.xu;
  od->y = f.y;
  od->yu = f.yu;
  od->z = f.z;
  od->zu = f.zu;
  od->numycol = ny;
  od->numyrow = nrow;
  od->gly = d.gly;
  od->guy = d.guy;
  od->ly = d.ly;
  od->uy = d.uy;
  // Both back-mappings need the owners and bounds, so these move to od as well; clearing them here
  // leaves a single owner for the memory.
  d.gly = d.guy = nullptr;
  d.ly = d.uy = nullptr;
  return 0;
}

// In the dual's column the ranged line shows row duals bounded on both sides, and the singleton
// line adds the split columns to the bound slacks.
void printsizes(sysenv *sys, const Sizes &z) {
  sysenv_printf(sys, "%-20s  %12s  %12s\n", "", "Primal", "Dual");
  sysenv_printf(sys, "%-20s  %12d  %12d\n", "Rows", z.prows, z.numyrow);
  sysenv_printf(sys, "%-20s  %12d  %12d\n", "Columns", z.pcols, z.columns);
  sysenv_printf(sys, "%-20s  %12d  %s\n", "Variables", z.pvars, "");
  sysenv_printf(sys, "%-20s  %12d  %12d\n", "Ranged rows", z.pranged, z.nbup);
  sysenv_printf(sys, "%-20s  %12d  %12d\n", "Free", z.pfree, z.nfr);
  sysenv_printf(sys, "%-20s  %12d  %12d\n", "num(sing)", z.psing, z.nsplit + z.nslack);
  sysenv_printf(sys, "%-20s  %12lld  %12lld\n", "nz(A)", static_cast<long long>(z.pnz),
                static_cast<long long>(z.nz));
}

}  // namespace

// Weighs the two fill estimates, r for the dual and v for the primal, together with the numbers of
// dense rows and variables removed. It works in integers, so the limits are exact, and 1 means the
// dual.
int32_t optdual_prefersdual(int64_t r, int64_t v, int32_t dr, int32_t dv) {
  // With v between 0.8 r and 1.2 r the primal is kept unless dv exceeds dr by 4 or more. r = 100,
  // v = 110, dr = 0 and dv = 3 give 0.
  if (4 * r <= 5 * v && 5 * v <= 6 * r && dv < dr + 4) return 0;
  // The mirrored test. r = 100, v = 110, dr = 2 and dv = 10 miss the line above, as 10 is not
  // below 6, and pass here with 440 <= 500 <= 660.
  if (4 * v <= 5 * r && 5 * r <= 6 * v && dr < dv + 4) return 1;
  if (9 * r <= 10 * v && 9 * v <= 10 * r) return 0;
  // Estimates that lie far apart decide by themselves: r = 100 and v = 200 choose the dual.
  return r > v ? 0 : 1;
}

int32_t optdual_dualize(const optslv_param *param, opttask *task, optsol *sol, optsol *bassol,
                        odat *od) {
  // A forced primal returns before anything is touched. Once the work arrays are there, the maps,
  // their inverses and the status keys get overwritten even if the primal is chosen in the end.
  if (param->solveform == KVR_SOLVE_PRIMAL) return 0;
  sysenv *sys = task->sys;
  const int32_t m = task->numcon, n = task->numvar;
  Dual d{sys, task, {sol, bassol}, od, m, n, m + n};
  const size_t mm = static_cast<size_t>(std::max(m, 1));
  d.gly = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, mm);
  d.guy = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, mm);
  d.ly = sysenv_callocn<double>(sys, kSrc, __LINE__, mm);
  d.uy = sysenv_callocn<double>(sys, kSrc, __LINE__, mm);
  if (!d.gly || !d.guy || !d.ly || !d.uy) {
    d.freework();
    return 1;
  }
  const int32_t *bkc = task->bkc, *bkx = task->bkx;
  const double *cc = task->cc;
  const spmat *a = task->acol;
  // The inverse maps serve as counters here: cnt[i] for the entries that row i's y column will
  // hold, vcnt[j] for the entries of variable j in rows that are not free.
  int32_t *cnt = od->coninv, *vcnt = od->varinv, *conmap = od->conmap, *varmap = od->varmap;
  std::fill(cnt, cnt + m, 0);
  std::fill(vcnt, vcnt + n, 0);

  // Primal counts: entries of the variables that are not fixed in the rows
  // that are not free.
  Sizes z;
  int32_t slackrows = 0;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t bk = bkc[i];
    if (bk < 0 || bk > 4) sysenv_fatal(sys, kSrc, __LINE__, "1. Unknown bound type");
    if (bk != KVR_BK_FR) ++z.prows;
    if (bk == KVR_BK_RA) ++z.pranged;
    if (bk == KVR_BK_LO || bk == KVR_BK_UP || bk == KVR_BK_RA) ++slackrows;
  }
  for (int32_t j = 0; j < n; ++j) {
    // A fixed variable acts as a constant and keeps a count of 0.
    if (bkx[j] == KVR_BK_FX) continue;
    for (int64_t p = a->ptrb[j]; p < a->ptre[j]; ++p) {
      const int32_t i = a->sub[p];
      if (i < 0 || i >= m) sysenv_fatal(sys, kSrc, __LINE__, "Index error");
      if (bkc[i] != KVR_BK_FR) ++vcnt[j], ++cnt[i];
    }
    ++z.pvars;
    if (bkx[j] == KVR_BK_FR) ++z.pfree;
    if (vcnt[j] == 1) ++z.psing;
    z.pnz += vcnt[j];
  }
  // A LO, UP or RA row has a slack column in the primal form, which adds one column, one singleton
  // and one entry to the counts.
  z.pcols = z.pvars + slackrows;
  z.psing += slackrows;
  z.pnz += slackrows;

  // The row duals' bounds: y_i + cc_i is the dual of row i.
  const int32_t none = d.none;
  // Key 0 means undecided during the set-up. A split ranged row keeps it until the back-mapping,
  // which recognizes it by that key.
  for (optsol *s : d.sols)
    if (s) std::fill(s->skc, s->skc + m, 0);
  for (int32_t i = 0; i < m; ++i) {
    d.gly[i] = d.guy[i] = none;
    d.ly[i] = -DBL_MAX;
    d.uy[i] = DBL_MAX;
    // y_i + cc_i equals the lower bound dual of the row less its upper one, so a missing side
    // limits its sign. With cc_i = 3 a LO row gives y_i >= -3, an UP row y_i <= -3 and a free row
    // y_i = -3. FX and RA rows set no bound.
    switch (bkc[i]) {
      case KVR_BK_LO: d.gly[i] = i, d.ly[i] = -cc[i]; break;
      case KVR_BK_UP: d.guy[i] = i, d.uy[i] = -cc[i]; break;
      case KVR_BK_FX: d.setskc(i, KVR_SK_FIX); break;
      case KVR_BK_FR: d.gly[i] = d.guy[i] = i, d.ly[i] = d.uy[i] = -cc[i]; break;
      case KVR_BK_RA: break;
      default: sysenv_fatal(sys, kSrc, __LINE__, "3. Unknown bound type");
    }
  }

  // The column pass: fixed and empty variables leave at a bound, column
  // singletons become bounds on their row's dual, the rest are dual rows.
  int32_t nextrow = 0, nextgone = n - 1, infeas = -1;
  // The direction, +1 or -1, in which variable infeas moves along the ray. A non-negative infeas
  // ends the column loop.
  double dir = 0.0;
  for (int32_t j = 0; j < n && infeas < 0; ++j) {
    const int32_t bk = bkx[j];
    double dj = task->c[j];
    int32_t k = 0, row = -1;
    double aij = 0.0;
    for (int64_t p = a->ptrb[j]; p < a->ptre[j]; ++p) {
      const int32_t i = a->sub[p];
      // A dual that is already fixed acts as a constant and moves into dj. Free singletons fix
      // duals during this very loop, so what counts as open here depends on the columns before j.
      if (d.fixed(i)) {
        dj -= a->val[p] * d.ly[i];
      } else {
        ++k;
        row = i, aij = a->val[p];
      }
    }
    if (bk == KVR_BK_FX || k == 0) {
      // Dual rows are numbered up from 0 and removed variables down from n - 1. varmap stays
      // one-to-one this way, and varmap[j] < numyrow tells the two kinds apart. conmap is laid out
      // likewise for y columns and fixed duals.
      varmap[j] = nextgone--;
      if (bk == KVR_BK_FX) {
        d.setskx(j, KVR_SK_FIX);
      } else if (dj < -kTol) {
        // With no open dual left, the sign of dj settles the variable. A negative value sends it
        // to its upper bound; without one no finite place is left for it, which makes the dual
        // infeasible.
        if (bk == KVR_BK_UP || bk == KVR_BK_RA) d.setskx(j, KVR_SK_UPR);
        else infeas = j, dir = 1.0;
      } else if (dj > kTol) {
        if (bk == KVR_BK_LO || bk == KVR_BK_RA) d.setskx(j, KVR_SK_LOW);
        else infeas = j, dir = -1.0;
      } else {
        // A zero reduced cost allows any value within the bounds. For a free variable the
        // superbasic key later yields the value 0.
        d.setskx(j, bk == KVR_BK_FR ? KVR_SK_SUPBAS : bk == KVR_BK_UP ? KVR_SK_UPR : KVR_SK_LOW);
      }
      continue;
    }
    // A ranged variable has two bound duals, and one with several entries ties several row duals
    // together, even if some of them have been fixed meanwhile. A ranged row's dual is split in
    // two, so it cannot take a bound from a singleton.
    if (bk == KVR_BK_RA || vcnt[j] > 1 || bkc[row] == KVR_BK_RA) {
      varmap[j] = nextrow++;
      // One slack per finite bound; a free variable makes its dual row an equality without slacks.
      if (bk == KVR_BK_RA) z.nslack += 2;
      else if (bk != KVR_BK_FR) z.nslack += 1;
      continue;
    }
    // A singleton: a y_i <= d (LO), >= d (UP) or = d (FR).
    const int32_t i = row;
    varmap[j] = nextgone--;
    d.setskx(j, 0);
    // The entry becomes a bound on y_i and takes no place in the y column.
    --cnt[i];
    const bool pos = aij > 0;
    // The ends of y_i's range at which a * y_i is largest and smallest; a negative coefficient
    // swaps them.
    const int32_t maxown = pos ? d.guy[i] : d.gly[i], minown = pos ? d.gly[i] : d.guy[i];
    if (maxown != none) {
      const double tt = dj - aij * (pos ? d.uy[i] : d.ly[i]);
      // tt is the smallest reduced cost that the bounds on y_i allow. With dj = 9, aij = 2 and uy
      // = 4 it is 1: an UP or free variable cannot meet its sign condition, while that of a LO
      // variable holds anyway, so the latter stays at its lower bound and gives no bound on y_i.
      if (tt > kTol && (bk == KVR_BK_UP || bk == KVR_BK_FR)) infeas = j, dir = -1.0;
      else if (tt >= -kTol && bk == KVR_BK_LO) d.setskx(j, KVR_SK_LOW);
    }
    // The same test at the other end, where tt is the largest reduced cost. Below zero it rules
    // out a LO or free variable, and at or below zero it makes the condition of an UP variable
    // redundant.
    if (infeas < 0 && sol->skx[j] == 0 && minown != none) {
      const double tt = dj - aij * (pos ? d.ly[i] : d.uy[i]);
      if (tt < -kTol && (bk == KVR_BK_LO || bk == KVR_BK_FR)) infeas = j, dir = 1.0;
      else if (tt <= kTol && bk == KVR_BK_UP) d.setskx(j, KVR_SK_UPR);
    }
    if (infeas >= 0 || sol->skx[j] != 0) continue;
    const double q = dj / aij;
    // Dividing by a negative coefficient reverses the inequality. A LO variable with dj = 6 gives
    // y_i <= 3 for aij = 2 and y_i >= -3 for aij = -2. A free variable gives both bounds at once.
    const bool upper = bk == KVR_BK_FR || (bk == KVR_BK_LO) == pos;
    const bool lower = bk == KVR_BK_FR || (bk == KVR_BK_LO) != pos;
    if (upper) {
      if (d.gly[i] != none && q < d.ly[i] - kTol) {
        infeas = j, dir = 1.0;
        continue;
      }
      // A bound that is no tighter than the present one is passed over, except for a free
      // variable. That one has to own both ends, since fixed recognizes a pinned dual by equal
      // owners.
      if (!(d.guy[i] != none && q >= d.uy[i] - kTol && bk != KVR_BK_FR)) {
        d.release(d.guy[i]);
        d.uy[i] = q;
        d.guy[i] = m + j;
      }
    }
    if (lower) {
      if (d.guy[i] != none && q > d.uy[i] + kTol) {
        infeas = j, dir = -1.0;
        continue;
      }
      if (!(d.gly[i] != none && q <= d.ly[i] + kTol && bk != KVR_BK_FR)) {
        d.release(d.gly[i]);
        d.ly[i] = q;
        d.gly[i] = m + j;
      }
    }
  }
  if (infeas >= 0) {
    for (optsol *s : d.sols)
      if (s) s->prosta = KVR_PRO_STA_DUAL_INFEAS;
    // No form is built in this case. The outcome is in the statuses and the ray, and the return
    // value 0 reports that memory did not run out.
    writecertificate(d, infeas, dir);
    d.freework();
    return 0;
  }

  // The row pass: the dual's columns and their blocks.
  z.numyrow = nextrow;
  int32_t nextfix = m - 1;
  int64_t ynz = 0;
  int32_t onebound = 0;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t bk = bkc[i];
    if (sol->skc[i] == 0) {
      if (d.isvar(d.gly[i]) && d.ly[i] + cc[i] >= -kTol && haslower(bk))
        d.setskc(i, KVR_SK_LOW);
      else if (d.isvar(d.guy[i]) && d.uy[i] + cc[i] <= kTol && hasupper(bk))
        d.setskc(i, KVR_SK_UPR);
    }
    if (d.fixed(i)) {
      conmap[i] = nextfix--;
      continue;
    }
    conmap[i] = z.numycol++;
    // The objective takes blc for a positive y_i + cc_i and buc for a negative one. Splitting it
    // into the difference of two non-negative columns keeps the form linear and doubles the
    // entries.
    if (bk == KVR_BK_RA && sol->skc[i] == 0) {
      sysenv_assert(sys, kSrc, __LINE__, d.gly[i] == none && d.guy[i] == none);
      ++z.nsplit;
      ynz += 2 * int64_t{cnt[i]};
      continue;
    }
    ynz += cnt[i];
    const bool lo = d.gly[i] != none, up = d.guy[i] != none;
    if (lo && up) ++z.nbup;
    else if (lo || up) ++onebound;
    else ++z.nfr;
  }
  z.columns = z.numycol + z.nsplit + z.nslack;
  // The ranged columns are part of nblo and come last in it. With 4 slacks, 3 one-sided duals, 1
  // split row and 2 ranged duals it is 4 + 3 + 2 + 2 = 11.
  z.nblo = z.nslack + onebound + 2 * z.nsplit + z.nbup;
  z.nz = ynz + z.nsplit + z.nslack;
  for (int32_t i = 0; i < m; ++i)
    if (cnt[i] > n + 1) sysenv_fatal(sys, kSrc, __LINE__, "rnz[%d]: %d ncol: %d\n", i, cnt[i], n);
  if (param->printsizes) printsizes(sys, z);

  bool dual;
  const int64_t pr = z.prows, dr = z.numyrow;
  // A threefold difference in rows decides without the estimate. 900 primal rows against 300 dual
  // ones choose the dual, 300 against 900 the primal, and 500 against 600 go on to estimatedual.
  if (param->solveform == KVR_SOLVE_DUAL || 3 * dr <= pr) dual = true;
  else if (3 * pr <= dr) dual = false;
  else dual = estimatedual(d);

  int32_t r = 0;
  if (dual) r = build(d, z);
  // After a successful build the arrays belong to od. If the primal was chosen or the build
  // failed, they are still held here.
  if (!od->isdual) d.freework();
  if (od->nbup != 0 && !od->skz) sysenv_fatal(sys, kSrc, __LINE__, "skz");
  return r;
}

// ---------------------------------------------------------------- back-mapping

namespace {

// The dual's infeasibilities are the problem's the other way round.
int32_t exchanged(int32_t v, int32_t p, int32_t q) { return v == p ? q : v == q ? p : v; }

// The entry of variable k in row i (a singleton's; it must be there).
double entryof(sysenv *sys, const spmat *a, int32_t k, int32_t i) {
  for (int64_t p = a->ptrb[k]; p < a->ptre[k]; ++p)
    if (a->sub[p] == i) return a->val[p];
  sysenv_fatal(sys, kSrc, __LINE__, "4. t==nzj");
}

// Row i times xx, by the row store when there is one.
double rowactivity(const opttask *task, int32_t i, const double *xx) {
  if (task->arow) return spmat_dotvec(task->arow, i, xx);
  // Without a row store the whole matrix is scanned for a single row, so calling this for many
  // rows is costly.
  const spmat *a = task->acol;
  double v = 0.0;
  for (int32_t j = 0; j < task->numvar; ++j)
    for (int64_t p = a->ptrb[j]; p < a->ptre[j]; ++p)
      if (a->sub[p] == i) v += a->val[p] * xx[j];
  return v;
}

// A variable the dual set-up removed, at the bound its key sk says (0: its
// value comes later, from the row it is a singleton of); false for a key
// that cannot be.
bool removedvalue(int32_t sk, double bl, double bu, double f, double *xx) {
  switch (sk) {
    case 0: return true;
    case KVR_SK_SUPBAS: *xx = 0.0; return true;
    // For a certificate f is 0, which turns the bound into 0 as a ray requires.
    case KVR_SK_LOW: case KVR_SK_FIX: *xx = bl * f; return true;
    case KVR_SK_UPR: *xx = bu * f; return true;
    default: return false;
  }
}

}  // namespace

int32_t optdual_getsolution(const opttask *task, odat *od, optsol *sol) {
  sysenv *sys = od->sys;
  const int32_t m = task->numcon, n = task->numvar, none = m + n;
  const int32_t ny = od->numycol, nrow = od->numyrow, nblo = od->nblo, nbup = od->nbup;
  const int32_t *bkc = task->bkc, *bkx = task->bkx;
  const double *blc = task->blc, *buc = task->buc, *blx = task->blx, *bux = task->bux;
  const double *cc = task->cc;
  const int32_t *conmap = od->conmap, *varmap = od->varmap, *gly = od->gly, *guy = od->guy;
  int32_t *coninv = od->coninv, *varinv = od->varinv;
  const double *ly = od->ly, *uy = od->uy, *x = od->x, *z = od->z, *zu = od->zu, *yd = od->y;
  const int32_t *dsk = od->skx;
  const spmat *a = task->acol;

  // On entry the statuses are those of the form that was solved. Values other than the exchanged
  // pairs, such as optimal, pass through unchanged.
  sol->prosta = exchanged(sol->prosta, KVR_PRO_STA_PRIM_INFEAS, KVR_PRO_STA_DUAL_INFEAS);
  sol->solsta = exchanged(sol->solsta, KVR_SOL_STA_PRIM_FEAS, KVR_SOL_STA_DUAL_FEAS);
  sol->solsta = exchanged(sol->solsta, KVR_SOL_STA_PRIM_INFEAS_CER, KVR_SOL_STA_DUAL_INFEAS_CER);
  const double f = certificate(sol->prosta) ? 0.0 : 1.0;
  for (int32_t j = 0; j < n; ++j)
    if (varmap[j] < nrow) varinv[varmap[j]] = j;
  // Reduced costs computed further down need a complete y, so the duals without a y column are
  // filled in first.
  for (int32_t i = 0; i < m; ++i)
    if (conmap[i] >= ny) sol->y[i] = ly[i] * f;

  // Rows left at a bound, and the split ranged rows.
  int32_t s2 = ny;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t c = conmap[i];
    if (c >= ny) continue;
    switch (sol->skc[i]) {
      case KVR_SK_SUPBAS: sol->xc[i] = 0.0; break;
      case KVR_SK_LOW: case KVR_SK_FIX: sol->xc[i] = blc[i] * f; break;
      case KVR_SK_UPR: sol->xc[i] = buc[i] * f; break;
      case 0:
        // A row of another type with key 0 still owns a bound of its dual and is placed by the
        // loop over the owners below.
        if (bkc[i] != KVR_BK_RA) break;
        {
          const double sl = x[c], su = x[s2];
          // Undoes the split: the first column less the second is y_i + cc_i.
          sol->y[i] = sl - (cc[i] * f + su);
          sol->slc[i] = sl;
          sol->suc[i] = su;
          // z[c] is the reduced cost of the first column, which equals the distance of the row's
          // activity from blc.
          sol->xc[i] = blc[i] * f + z[c];
          const int32_t p = dsk[c], q = dsk[s2];
          // A column away from 0 means that its side of the row is active. If both are, the larger
          // one decides, so sl = 0.5 and su = 2 give the upper key. If both are at 0, the row lies
          // between its bounds.
          const bool pa = p == 1 || p == 2, qa = q == 1 || q == 2;
          if (p == 0 || q == 0) sol->skc[i] = KVR_SK_UNK;  // the interior point never started
          else if (pa && q == 3) sol->skc[i] = KVR_SK_LOW;
          else if (pa && qa) sol->skc[i] = sl < su ? KVR_SK_UPR : KVR_SK_LOW;
          else if (p == 3 && qa) sol->skc[i] = KVR_SK_UPR;
          else if (p == 3 && q == 3) sol->skc[i] = KVR_SK_SUPBAS;
          else sysenv_fatal(sys, kSrc, __LINE__, "Unexpected status keys. i: %d", i);
          // Advances for split rows only and in build's row order. A missed or extra step would
          // pair later rows, and the bound slacks after them, with the wrong columns.
          ++s2;
        }
        break;
      default: break;
    }
  }

  // Variables: those with a dual row from its dual, the removed ones from
  // the bound they were left at.
  int32_t t = s2;
  // t starts at the first bound slack and moves on by 0 for a free variable, 1 for LO or UP and 2
  // for RA, as in build.
  for (int32_t j = 0; j < n; ++j) {
    const int32_t r = varmap[j], bk = bkx[j];
    if (r >= nrow) {
      if (!removedvalue(sol->skx[j], blx[j], bux[j], f, &sol->xx[j]))
        sysenv_fatal(sys, kSrc, __LINE__, "Unexpected status key skx[j]");
      continue;
    }
    auto away = [](int32_t k) { return k == 1 || k == 2; };
    switch (bk) {
      case KVR_BK_FR:
        sol->skx[j] = KVR_SK_SUPBAS;
        sol->xx[j] = -yd[r];
        sol->slx[j] = sol->sux[j] = 0.0;
        break;
      case KVR_BK_LO:
        // The multiplier of dual row r is minus the variable's distance from the bound it was
        // measured from. With blx = 2 and yd = -1.5 the value is 3.5.
        sol->xx[j] = blx[j] * f - yd[r];
        sol->slx[j] = x[t];
        sol->sux[j] = 0.0;
        if (away(dsk[t])) sol->skx[j] = KVR_SK_LOW;
        else if (dsk[t] == 3) sol->skx[j] = KVR_SK_SUPBAS;
        else if (dsk[t] == 0) sol->skx[j] = KVR_SK_UNK;
        else sysenv_fatal(sys, kSrc, __LINE__, "1. Unexpected status key dskx[%d]: %d", t, dsk[t]);
        ++t;
        break;
      case KVR_BK_UP:
        sol->xx[j] = bux[j] * f - yd[r];
        sol->slx[j] = 0.0;
        sol->sux[j] = x[t];
        sol->skx[j] = away(dsk[t]) ? KVR_SK_UPR : dsk[t] == 3 ? KVR_SK_SUPBAS : KVR_SK_UNK;
        ++t;
        break;
      default: {  // FX and RA
        // Must be the reference bound that build chose, because yd is relative to it.
        const double s = fromupper(blx[j], bux[j]) ? bux[j] : blx[j];
        sol->xx[j] = s * f - yd[r];
        sol->slx[j] = x[t];
        sol->sux[j] = x[t + 1];
        const int32_t p = dsk[t], q = dsk[t + 1];
        if (p == 0 || q == 0) sol->skx[j] = KVR_SK_UNK;
        else if (away(p) && q == 3) sol->skx[j] = KVR_SK_LOW;
        else if (away(p) && away(q))
          sol->skx[j] = bk == KVR_BK_FX ? KVR_SK_FIX
                        : sol->slx[j] < sol->sux[j] ? KVR_SK_UPR : KVR_SK_LOW;
        else if (p == 3 && away(q)) sol->skx[j] = KVR_SK_UPR;
        else if (p == 3 && q == 3) sol->skx[j] = KVR_SK_SUPBAS;
        else {
          sysenv_printf(sys, "\nj=%d", j);
          sysenv_printf(sys, "\ncsk[s]=%d  dskx[s+1]=%d", p, q);
          sysenv_printf(sys, "\ncbl[j]=%e  bux[j]=%e", blx[j], bux[j]);
          sysenv_printf(sys, "\ns=%d  dcc[s]=%e  dcc[s+1]=%e  xj=%e", t, od->c[t], od->c[t + 1],
                        sol->xx[j]);
          sysenv_fatal(sys, kSrc, __LINE__, "Unexpected status keys");
        }
        t += 2;
        break;
      }
    }
  }

  // Rows with a y column: the dual, and the owners of its bounds.
  for (int32_t i = 0; i < m; ++i) coninv[i] = nbup;
  // Borrows coninv to look up a y column's place in the ranged block, with nbup for columns
  // outside it. The true inverse is written once the next loop is done.
  for (int32_t k = 0; k < nbup; ++k) {
    const int32_t v = od->varidx[nblo - nbup + k];
    if (v < ny) coninv[v] = k;
  }
  auto entry = [&](int32_t k, int32_t i) { return entryof(sys, a, k, i); };
  auto bykey = [&](int32_t k) {
    return haslower(bkx[k]) ? KVR_SK_LOW : KVR_SK_UPR;
  };
  for (int32_t i = 0; i < m; ++i) {
    const int32_t c = conmap[i];
    if (c >= ny || bkc[i] == KVR_BK_RA) continue;
    const int32_t g = gly[i], h = guy[i];
    int32_t st = dsk[c];
    double y, dl, du;
    if (g == none && h == none) {
      y = x[c], dl = z[c], du = 0.0;
    } else if (g == none) {
      // The column was measured down from uy, so z belongs to the upper bound. A column at its own
      // zero stands at uy, which turns key 3 into 4.
      y = uy[i] * f - x[c], dl = 0.0, du = z[c];
      if (st == 3) st = 4;
    } else if (h == none) {
      y = ly[i] * f + x[c], dl = z[c], du = 0.0;
    } else {
      if (g == h) sysenv_fatal(sys, kSrc, __LINE__, "y is fixed");
      const int32_t k = coninv[c];
      if (k >= nbup) sysenv_fatal(sys, kSrc, __LINE__, "iinv[i]>=odat->nbup");
      if (od->varidx[nblo - nbup + k] != c) sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
      // Measured from ly, z belongs to the lower bound and zu to the upper one. Measured from uy
      // the two change roles, and keys 3 and 4 with them.
      if (std::fabs(ly[i]) <= std::fabs(uy[i])) {
        y = x[c] + ly[i] * f, dl = z[c], du = zu[k];
      } else {
        y = uy[i] * f - x[c], dl = zu[k], du = z[c];
        st = st == 3 ? 4 : st == 4 ? 3 : st;
      }
    }
    sol->y[i] = y;
    if (g != none) {
      if (g < m) {
        sysenv_assert(sys, kSrc, __LINE__, haslower(bkc[g]));
        // dl is the dual of y_i's lower bound, which is the amount by which the owning row lies
        // above blc.
        sol->xc[g] = blc[i] * f + dl;
      } else {
        const int32_t k = g - m;
        sysenv_assert(sys, kSrc, __LINE__, bkx[k] == KVR_BK_LO || bkx[k] == KVR_BK_UP);
        const double aik = entry(k, i);
        // An UP variable owns a lower bound when aik > 0 and a LO variable when aik < 0, so the
        // sign picks the bound the variable has. With bux = 10, aik = 2 and dl = 6 the value is 7.
        sol->xx[k] = (aik > 0 ? bux[k] : blx[k]) * f - dl / aik;
      }
    }
    if (h != none) {
      if (h < m) {
        sol->xc[h] = buc[i] * f - du;
      } else {
        const int32_t k = h - m;
        sysenv_assert(sys, kSrc, __LINE__, bkx[k] == KVR_BK_LO || bkx[k] == KVR_BK_UP);
        const double aik = entry(k, i);
        // The upper bound's owner is the mirror case: blx = 2, aik = 4 and du = 8 give 4.
        sol->xx[k] = du / aik + (aik > 0 ? blx[k] : bux[k]) * f;
      }
    }
    auto atbound = [&](int32_t o, bool lower) {
      if (o == none) return;
      if (o < m) {
        sol->skc[o] = lower ? KVR_SK_LOW : KVR_SK_UPR;
      } else {
        if (bkx[o - m] == KVR_BK_FR) sysenv_fatal(sys, kSrc, __LINE__, "Unexpected free column singleton");
        sol->skx[o - m] = bykey(o - m);
      }
    };
    auto basic = [&](int32_t o) {
      if (o < m) sol->skc[o] = KVR_SK_SUPBAS;
      else sol->skx[o - m] = KVR_SK_SUPBAS;
    };
    // A free y column has no owner to place, whatever its key; nor has a
    // column the interior point never reached (key 0).
    if ((g == none && h == none) || st == 0) continue;
    // y_i lies off both of its bounds, so by complementarity their owners stay at their own
    // bounds.
    if (st == 1 || st == 2) {
      atbound(g, true);
      atbound(h, false);
    } else if (st == 3) {
      if (g == none) sysenv_fatal(sys, kSrc, __LINE__, "1. k==nil. i: %d", i);
      // y_i is at its lower bound, which lets the owner of that bound move off its own one, while
      // the other owner stays put.
      basic(g);
      atbound(h, false);
    } else if (st == 4) {
      if (h == none) sysenv_fatal(sys, kSrc, __LINE__, "2. k==nil");
      basic(h);
      atbound(g, true);
    } else {
      sysenv_fatal(sys, kSrc, __LINE__, "Unexpected dski");
    }
  }
  for (int32_t i = 0; i < m; ++i) coninv[conmap[i]] = i;

  // Bound duals of the rows with a y column and of the singletons owning
  // their bounds.
  auto redcost = [&](int32_t k) {
    // Uses the whole of y, so it may be called only after the loops above have stored the dual of
    // each row.
    return task->c[k] * f - spmat_dotvec(a, k, sol->y);
  };
  for (int32_t i = 0; i < m; ++i) {
    if (conmap[i] >= ny) continue;
    const int32_t bk = bkc[i];
    // w is slc - suc, so its sign tells which side takes it; a side the row does not have gets 0.
    const double w = cc[i] * f + sol->y[i];
    sol->slc[i] = haslower(bk) ? std::max(w, 0.0) : 0.0;
    sol->suc[i] = hasupper(bk) ? std::max(-w, 0.0) : 0.0;
    // An owning row takes w unclipped on the side it owns. A singleton puts its reduced cost on
    // the bound it has; the last loop sets these values again, clipped at 0.
    for (const int32_t o : {gly[i], guy[i]}) {
      if (o == none) continue;
      const bool lower = o == gly[i];
      if (o < m) {
        sol->slc[o] = lower ? w : 0.0;
        sol->suc[o] = lower ? 0.0 : -w;
      } else {
        const int32_t k = o - m;
        const double dk = redcost(k);
        if (haslower(bkx[k])) sol->slx[k] = dk, sol->sux[k] = 0.0;
        else sol->slx[k] = 0.0, sol->sux[k] = -dk;
      }
    }
  }

  auto activity = [&](int32_t i) { return rowactivity(task, i, sol->xx); };
  // Rows with a fixed dual: those a singleton fixed first (its value keeps
  // the row at the bound it was left at), then the free rows, whose
  // activities need every other value.
  for (int32_t i = 0; i < m; ++i) {
    // No y column and an owner of at least m: a free singleton fixed this dual.
    if (conmap[i] < ny || gly[i] < m) continue;
    if (gly[i] == none) sysenv_fatal(sys, kSrc, __LINE__, "gly[i]==nil");
    const int32_t k = gly[i] - m, sk = sol->skc[i];
    if (sk != KVR_SK_FIX && sk != KVR_SK_LOW && sk != KVR_SK_UPR)
      sysenv_fatal(sys, kSrc, __LINE__, "Unexpexted status key");
    const double aik = entry(k, i), v = (sk == KVR_SK_UPR ? buc[i] : blc[i]) * f;
    sol->skx[k] = KVR_SK_SUPBAS;
    // Set to zero first, so that activity sums up the other variables only. With v = 10, the
    // others at 4 and aik = 3 the value becomes 2. The singleton has no entry in another row with
    // bounds, so rows already placed are not disturbed.
    sol->xx[k] = 0.0;
    sol->xx[k] = (v - activity(i)) / aik;
    sol->y[i] = ly[i] * f;
    const double w = cc[i] * f + sol->y[i];
    sol->xc[i] = v;
    if (sk == KVR_SK_LOW) sol->slc[i] = w, sol->suc[i] = 0.0;
    else if (sk == KVR_SK_UPR) sol->slc[i] = 0.0, sol->suc[i] = -w;
    else sol->slc[i] = std::max(w, 0.0), sol->suc[i] = std::max(-w, 0.0);
  }
  for (int32_t i = 0; i < m; ++i) {
    if (conmap[i] < ny || gly[i] >= m) continue;
    if (bkc[i] != KVR_BK_FR) sysenv_fatal(sys, kSrc, __LINE__, "Not a free row");
    sol->skc[i] = KVR_SK_SUPBAS;
    sol->xc[i] = activity(i);
    sol->slc[i] = sol->suc[i] = 0.0;
    sol->y[i] = ly[i] * f;
  }

  // The removed variables' bound duals from their reduced costs.
  for (int32_t j = 0; j < n; ++j) {
    if (varmap[j] < nrow) continue;
    const double dj = redcost(j);
    // Clipping keeps the bound duals non-negative when a tolerance or rounding left dj slightly on
    // the wrong side.
    sol->slx[j] = haslower(bkx[j]) ? std::max(dj, 0.0) : 0.0;
    sol->sux[j] = hasupper(bkx[j]) ? std::max(-dj, 0.0) : 0.0;
  }
  // Dual rows' variables: their bound duals are the bound slacks already.
  return 0;
}

int32_t optdual_getbasic(const opttask *task, odat *od, optsol *bas, int32_t nbasrow,
                         const int32_t *basrows) {
  sysenv *sys = od->sys;
  const int32_t m = task->numcon, n = task->numvar, none = m + n;
  const int32_t ny = od->numycol, nrow = od->numyrow, nblo = od->nblo, nbup = od->nbup;
  const int32_t *bkc = task->bkc, *bkx = task->bkx;
  const double *blc = task->blc, *buc = task->buc, *blx = task->blx, *bux = task->bux;
  const double *cc = task->cc;
  const int32_t *conmap = od->conmap, *varmap = od->varmap, *gly = od->gly, *guy = od->guy;
  int32_t *coninv = od->coninv, *varinv = od->varinv;
  const double *ly = od->ly, *uy = od->uy, *x = od->bix, *yd = od->biy;
  const int32_t *sk = od->bisk;
  const spmat *a = task->acol;

  bas->prosta = exchanged(bas->prosta, KVR_PRO_STA_PRIM_INFEAS, KVR_PRO_STA_DUAL_INFEAS);
  const int32_t ss = bas->solsta;
  if (ss != KVR_SOL_STA_UNKNOWN && ss != KVR_SOL_STA_OPTIMAL && ss != KVR_SOL_STA_PRIM_FEAS &&
      ss != KVR_SOL_STA_DUAL_FEAS && ss != KVR_SOL_STA_PRIM_INFEAS_CER &&
      ss != KVR_SOL_STA_DUAL_INFEAS_CER && ss != 4)
    sysenv_fatal(sys, kSrc, __LINE__, "Invalid solsta: %d", ss);
  bas->solsta = exchanged(ss, KVR_SOL_STA_PRIM_FEAS, KVR_SOL_STA_DUAL_FEAS);
  bas->solsta = exchanged(bas->solsta, KVR_SOL_STA_PRIM_INFEAS_CER, KVR_SOL_STA_DUAL_INFEAS_CER);
  const bool cert = certificate(bas->prosta);
  const double f = cert ? 0.0 : 1.0;
  for (int32_t j = 0; j < n; ++j)
    if (varmap[j] < nrow) varinv[varmap[j]] = j;

  // The dual form's reduced cost of column c.
  const spmat *da = od->acol;
  // Computed from the basic solution's own multipliers, since z in the record belongs to the
  // interior point's answer.
  auto dualred = [&](int32_t c) { return od->c[c] * f - spmat_dotvec(da, c, yd); };
  auto entry = [&](int32_t k, int32_t i) { return entryof(sys, a, k, i); };
  auto activity = [&](int32_t i) { return rowactivity(task, i, bas->xx); };

  // Rows left at a bound, and the split ranged rows.
  int32_t s2 = ny;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t c = conmap[i];
    if (c >= ny) continue;
    switch (bas->skc[i]) {
      case KVR_SK_LOW: case KVR_SK_FIX: bas->xc[i] = blc[i] * f; break;
      case KVR_SK_UPR: bas->xc[i] = buc[i] * f; break;
      case 0:
        if (bkc[i] != KVR_BK_RA) break;
        bas->y[i] = x[c] - (cc[i] * f + x[s2]);
        bas->slc[i] = x[c];
        bas->suc[i] = x[s2];
        // The basic half of the pair names the active side: if the second column is basic, the row
        // is at buc.
        if (sk[c] == KVR_SK_LOW && sk[s2] == KVR_SK_BAS) {
          bas->skc[i] = KVR_SK_UPR;
          bas->xc[i] = buc[i] * f;
        } else if (sk[c] == KVR_SK_BAS && sk[s2] == KVR_SK_LOW) {
          bas->skc[i] = KVR_SK_LOW;
          bas->xc[i] = blc[i] * f;
        } else {
          bas->skc[i] = KVR_SK_BAS;
          // Neither half is basic, so the row itself is. The first column's reduced cost is the
          // activity less blc, and blc is added back here.
          bas->xc[i] = (od->c[c] + blc[i]) * f - spmat_dotvec(da, c, yd);
        }
        ++s2;
        break;
      default: break;
    }
  }

  // Variables: a dual row's variable is basic unless one of its bound
  // slacks is.
  int32_t result = 0, t = s2;
  for (int32_t j = 0; j < n && result == 0; ++j) {
    const int32_t r = varmap[j], bk = bkx[j];
    if (r >= nrow) {
      if (!removedvalue(bas->skx[j], blx[j], bux[j], f, &bas->xx[j]))
        sysenv_fatal(sys, kSrc, __LINE__, "3. Unexpected status key");
      continue;
    }
    // Keys are complementary: a slack that is out of the dual basis puts its variable into the
    // primal one, and a basic slack holds the variable at its bound.
    auto nonbasic = [](int32_t k) { return k == KVR_SK_SUPBAS || k == KVR_SK_LOW; };
    switch (bk) {
      case KVR_BK_FR:
        bas->skx[j] = KVR_SK_BAS;
        bas->xx[j] = -yd[r];
        bas->slx[j] = bas->sux[j] = 0.0;
        break;
      case KVR_BK_LO:
      case KVR_BK_UP: {
        const double v = (bk == KVR_BK_LO ? blx[j] : bux[j]) * f;
        if (nonbasic(sk[t])) {
          bas->skx[j] = KVR_SK_BAS;
          bas->xx[j] = v - yd[r];
        } else if (sk[t] == KVR_SK_BAS) {
          bas->skx[j] = bk == KVR_BK_LO ? KVR_SK_LOW : KVR_SK_UPR;
          bas->xx[j] = v;
        } else if (bk == KVR_BK_LO) {
          sysenv_fatal(sys, kSrc, __LINE__, "LO: Unexpected status key bskx[%d]=%d", t, sk[t]);
        } else {
          sysenv_fatal(sys, kSrc, __LINE__, "UP: Unexpected status key bskx[%d]=%d", t, sk[t]);
        }
        ++t;
        break;
      }
      default: {  // FX and RA
        const int32_t p = sk[t], q = sk[t + 1];
        if (p == KVR_SK_LOW && q == KVR_SK_BAS) {
          bas->skx[j] = KVR_SK_UPR;
          bas->xx[j] = bux[j] * f;
        } else if (p == KVR_SK_BAS && q == KVR_SK_LOW) {
          bas->skx[j] = KVR_SK_LOW;
          bas->xx[j] = blx[j] * f;
        } else if (p == KVR_SK_BAS && q == KVR_SK_BAS) {
          // The two slack columns of a variable are negatives of each other and cannot both be in
          // one basis. The loop ends and 23 is returned, with the remaining parts of the record
          // not mapped.
          result = 23;
        } else {
          const double s = fromupper(blx[j], bux[j]) ? bux[j] : blx[j];
          bas->skx[j] = KVR_SK_BAS;
          bas->xx[j] = s * f - yd[r];
        }
        t += 2;
        break;
      }
    }
  }
  if (result != 0) return result;

  // Rows with a y column: the dual, and the owners of its bounds, one of
  // which enters the basis when y sits at that bound.
  for (int32_t i = 0; i < m; ++i) coninv[i] = nbup;
  for (int32_t k = 0; k < nbup; ++k) {
    const int32_t v = od->varidx[nblo - nbup + k];
    if (v < ny) coninv[v] = k;
  }
  auto atbound = [&](int32_t o, bool lower) {
    if (o == none) return;
    if (o < m) {
      if (lower && !haslower(bkc[o])) sysenv_fatal(sys, kSrc, __LINE__, "No lower bound");
      if (!lower && !hasupper(bkc[o]))
        sysenv_fatal(sys, kSrc, __LINE__, "Does not has lowwer bound");
      bas->skc[o] = lower ? KVR_SK_LOW : KVR_SK_UPR;
      bas->xc[o] = (lower ? blc[o] : buc[o]) * f;
      return;
    }
    const int32_t k = o - m;
    if (bkx[k] == KVR_BK_FX || bkx[k] == KVR_BK_RA)
      sysenv_fatal(sys, kSrc, __LINE__, "opt_isran(bkx[j])");
    if (bkx[k] == KVR_BK_FR)
      sysenv_fatal(sys, kSrc, __LINE__, "4. Unexpected free column singleton");
    bas->skx[k] = bkx[k] == KVR_BK_LO ? KVR_SK_LOW : KVR_SK_UPR;
    bas->xx[k] = (bkx[k] == KVR_BK_LO ? blx[k] : bux[k]) * f;
  };
  // Moves the owner of one of y_i's bounds into the basis. d is the signed reduced cost: an owning
  // row lands at its bound less d, a variable at its bound plus d divided by its coefficient.
  auto enter = [&](int32_t o, int32_t i, bool lower, double d) {
    if (o < m) {
      bas->skc[o] = KVR_SK_BAS;
      bas->xc[o] = (lower ? blc[o] : buc[o]) * f - d;
      return;
    }
    const int32_t k = o - m;
    bas->skx[k] = KVR_SK_BAS;
    bas->xx[k] = (bkx[k] == KVR_BK_LO ? blx[k] : bux[k]) * f + d / entry(k, i);
  };
  for (int32_t i = 0; i < m; ++i) {
    const int32_t c = conmap[i];
    if (c >= ny || bkc[i] == KVR_BK_RA) continue;
    const int32_t g = gly[i], h = guy[i];
    int32_t st = sk[c];
    double y;
    bool fromup = false;
    if (g == none && h == none) {
      y = x[c];
    } else if (g == none) {
      y = uy[i] * f - x[c], fromup = true;
      // Measured down from uy, a column resting at its own zero has y_i at the upper bound.
      if (st == KVR_SK_LOW) st = KVR_SK_UPR;
    } else if (h == none) {
      y = ly[i] * f + x[c];
    } else {
      if (g == h) sysenv_fatal(sys, kSrc, __LINE__, "y is fixed");
      const int32_t k = coninv[c];
      if (k >= nbup) sysenv_fatal(sys, kSrc, __LINE__, "iinv[i]>=odat->nbup");
      if (od->varidx[nblo - nbup + k] != c) sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
      if (std::fabs(ly[i]) <= std::fabs(uy[i])) {
        y = x[c] + ly[i] * f;
      } else {
        y = uy[i] * f - x[c], fromup = true;
        st = st == KVR_SK_LOW ? KVR_SK_UPR : st == KVR_SK_UPR ? KVR_SK_LOW : st;
      }
    }
    if (bkc[i] == KVR_BK_FX) y -= cc[i] * f;
    bas->y[i] = y;
    if (g == none && h == none) continue;
    // One sign rule serves both ends. A column measured up with reduced cost 4 gives d = -4, which
    // places a LO row that owns the lower bound at blc + 4.
    const double dc = dualred(c), d = fromup ? dc : -dc;
    // y_i does not rest at a bound, so no owner enters and both are put at their own bounds.
    if (st == KVR_SK_BAS || st == KVR_SK_SUPBAS) {
      atbound(g, true);
      atbound(h, false);
    } else if (st == KVR_SK_LOW) {
      if (g == none) sysenv_fatal(sys, kSrc, __LINE__, "1. k==nil");
      // y_i is nonbasic at its lower bound, so the owner of that bound becomes basic in the
      // problem while the other owner stays nonbasic.
      enter(g, i, true, d);
      if (h != none && h >= m && bkx[h - m] == KVR_BK_FR)
        sysenv_fatal(sys, kSrc, __LINE__, "Unexpected free column singleton");
      atbound(h, false);
    } else if (st == KVR_SK_UPR) {
      if (h == none) sysenv_fatal(sys, kSrc, __LINE__, "2. k==nil");
      enter(h, i, false, d);
      if (g != none && g >= m && bkx[g - m] == KVR_BK_FR)
        sysenv_fatal(sys, kSrc, __LINE__, "Unexpected free column singleton");
      atbound(g, true);
    } else {
      sysenv_fatal(sys, kSrc, __LINE__, "Unexpected dski=%d bassol->solsta: %d bassol->prosta: %d",
                   st, bas->solsta, bas->prosta);
    }
  }
  for (int32_t i = 0; i < m; ++i) coninv[conmap[i]] = i;

  // Dual rows whose artificial stayed basic: their variables leave the basis.
  for (int32_t k = 0; k < nbasrow; ++k) {
    const int32_t r = basrows[k];
    sysenv_assert(sys, kSrc, __LINE__, r >= 0 && r < nrow);
    // varinv was filled for the dual rows at the top of this function and leads from r back to its
    // variable.
    const int32_t j = varinv[r], bk = bkx[j];
    if (bk == KVR_BK_FX) sysenv_fatal(sys, kSrc, __LINE__, "Unexpected fixed variable");
    double &v = bas->xx[j];
    int32_t key = KVR_SK_SUPBAS;
    // For an ordinary solution the variable goes to the bound that build measured it from, for a
    // ranged one the bound of smaller magnitude. A free variable keeps its value under the
    // superbasic key.
    if (!cert) {
      if (bk == KVR_BK_LO || (bk == KVR_BK_RA && !fromupper(blx[j], bux[j])))
        key = KVR_SK_LOW, v = blx[j] * f;
      else if (bk == KVR_BK_UP || bk == KVR_BK_RA)
        key = KVR_SK_UPR, v = bux[j] * f;
    } else {
      // f makes both limits 0 in a certificate. A component at most 1e-6 inside the limit, or
      // beyond it, snaps to 0 with that bound's key; an UP variable at -0.5 keeps its value and
      // becomes superbasic.
      const double lo = blx[j] * f, up = bux[j] * f;
      if ((bk == KVR_BK_UP || bk == KVR_BK_RA) && v >= up - 1e-6)
        key = KVR_SK_UPR, v = up;
      else if ((bk == KVR_BK_LO || bk == KVR_BK_RA) && v <= lo + 1e-6)
        key = KVR_SK_LOW, v = lo;
    }
    bas->skx[j] = key;
  }

  // Rows with a fixed dual: the singleton owning it enters the basis, then
  // the free rows, whose activities need every other value.
  for (int32_t i = 0; i < m; ++i) {
    // Comes after the variables above have left the basis, because activity reads their final
    // values.
    if (conmap[i] < ny || gly[i] < m) continue;
    if (gly[i] == none) sysenv_fatal(sys, kSrc, __LINE__, "gly[i]==nil");
    const int32_t k = gly[i] - m, s = bas->skc[i];
    if (s != KVR_SK_FIX && s != KVR_SK_LOW && s != KVR_SK_UPR)
      sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
    const double v = (s == KVR_SK_UPR ? buc[i] : blc[i]) * f;
    bas->skx[k] = KVR_SK_BAS;
    bas->xx[k] = 0.0;
    bas->xx[k] = (v - activity(i)) / entry(k, i);
    bas->y[i] = ly[i] * f;
    bas->xc[i] = v;
  }
  for (int32_t i = 0; i < m; ++i) {
    if (conmap[i] < ny || gly[i] >= m) continue;
    if (bkc[i] != KVR_BK_FR) sysenv_fatal(sys, kSrc, __LINE__, "Not a free row");
    bas->skc[i] = KVR_SK_BAS;
    bas->xc[i] = activity(i);
    bas->y[i] = ly[i] * f;
  }
  // A y column between its bounds: its row is basic.
  for (int32_t i = 0; i < m; ++i)
    if (conmap[i] < ny && sk[conmap[i]] == KVR_SK_SUPBAS && bas->skc[i] != KVR_SK_BAS)
      bas->skc[i] = KVR_SK_BAS;

  // A basis of the problem has m basic keys, one per row. A different count is printed, but
  // neither the record nor the return value changes.
  int32_t count = 0;
  for (int32_t i = 0; i < m; ++i) count += bas->skc[i] == KVR_SK_BAS;
  for (int32_t j = 0; j < n; ++j) count += bas->skx[j] == KVR_SK_BAS;
  if (count != m)
    sysenv_printf(sys, "Incorrect number of basis variables. Got %d but expected %d prosta: %d solsta: %d\n",
                  count, m, bas->prosta, bas->solsta);
  // Has to run last, as it derives the bound duals from the final y and keys.
  optdat_basicduals(task, bas);
  return 0;
}
