// Set-up of the clean-up pass and the dual clean-up after it.
#include "simplex/simplexcleanset.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "simplex/simplex.h"
#include "simplex/simplexclean.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexrep.h"
#include "simplex/usimplexval.h"

static const char *const kSrc = "src/simplex/simplexcleanset";

int64_t simplex_cleansetupints(int32_t m, int32_t n) {
  const int64_t M = m, N = n;
  return std::max(7 * M + 3 * N + 1, 11 * M);
}

// The saved primal values sit from 3m on, past the refactorization's scratch.
int64_t simplex_cleansetupdoubles(int32_t m, int32_t n) { return 4 * int64_t{m} + n; }

namespace {

struct Setup {
  sysenv *sys;
  const simplex_param *param;
  int32_t m, n;
  double tol;
  const spmat *A, *At;
  const int32_t *bkc, *bkx;
  const double *blc, *buc, *blx, *bux;
  int32_t *skc, *skx;
  const int32_t *sskc, *sskx;
  double *y, *slc, *slx;
  // workspace arrays
  int32_t *stack = nullptr;    // m + n
  int32_t *lastpos = nullptr;  // m: basis position of the last basic column touching the row
  int32_t *slot = nullptr;     // m: slot of a listed row (m: none); later the row's triangular position
  int32_t *slotrow = nullptr;  // m: row of a slot; later the row at a triangular position
  int32_t *wlist = nullptr;    // m: working basis list
  int32_t *rowcnt = nullptr;   // m
  int32_t *varcnt = nullptr;   // n
  int32_t *next = nullptr;     // m bucket links, then heads[0..n]; later entry positions (m + n)
  int32_t *head = nullptr;
  int32_t *epos = nullptr;
  int32_t top = 0;
  int32_t state = 3;
  int32_t certrow = -1;
  double sigma = 0.0;
  bool changed = false;

  double rc(int32_t e) const { return e < m ? slc[e] : slx[e - m]; }
  bool zero(double d) const { return std::fabs(d) < tol; }
  bool nonzero(double d) const { return std::fabs(d) > tol; }
  int32_t saved(int32_t e) const { return e < m ? sskc[e] : sskx[e - m]; }
  bool candidate(int32_t j) const {
    return skx[j] != SIMPLEX_SK_BS && (sskx[j] == SIMPLEX_SK_SB || zero(slx[j]));
  }

  // Returns the ratio test's result code; applies the move unless this is
  // the third pass with a ray already found.
  int32_t rowstep(int32_t i, double *t) {
    int32_t res = 0;
    double q = 0.0, r = 0.0;
    *t = -1.0;
    simplex_cleanrowstep(tol, sys, state, At, bkc, blc, buc, bkx, blx, bux, skc, skx, sskc, sskx,
                         slc, slx, i, &res, t, &q, &r);
    if (res == SIMPLEX_ROWSTEP_UNBDUP || res == SIMPLEX_ROWSTEP_UNBDDOWN) {
      certrow = i;
      sigma = res > 0 ? 1.0 : -1.0;
      state = 5;
    }
    return res;
  }
  void applymove(int32_t i, double s, double t) {
    y[i] += s * t;
    slc[i] += s * t;
    for (int64_t p = At->ptrb[i]; p < At->ptre[i]; ++p) slx[At->sub[p]] -= s * t * At->val[p];
  }
  // A dual move of passes 1 and 2: steps not above the tolerance are skipped.
  int32_t dualmove(int32_t i) {
    double t;
    const int32_t res = rowstep(i, &t);
    if ((res == SIMPLEX_ROWSTEP_UP || res == SIMPLEX_ROWSTEP_DOWN) && t > tol)
      applymove(i, res, t);
    return res;
  }

  void countbasic(const int32_t *list, bool withpos) {
    std::fill(rowcnt, rowcnt + m, 0);
    for (int32_t k = 0; k < m; ++k) {
      const int32_t e = list[k];
      if (e < m) {
        ++rowcnt[e];
        if (withpos) lastpos[e] = k;
      } else {
        for (int64_t p = A->ptrb[e - m]; p < A->ptre[e - m]; ++p) {
          ++rowcnt[A->sub[p]];
          if (withpos) lastpos[A->sub[p]] = k;
        }
      }
    }
  }

  // Nonbasic key of an entry that leaves the basis, from its bound key and
  // reduced cost; the primal value follows the key.
  void leavekey(int32_t e, double *xc, double *xx) {
    const int32_t bk = e < m ? bkc[e] : bkx[e - m];
    const double d = rc(e);
    int32_t sk;
    if (bk == SIMPLEX_BK_LO)
      sk = SIMPLEX_SK_LO;
    else if (bk == SIMPLEX_BK_UP)
      sk = SIMPLEX_SK_UP;
    else if (bk == SIMPLEX_BK_FX || bk == SIMPLEX_BK_RA)
      sk = d > -tol ? SIMPLEX_SK_LO : SIMPLEX_SK_UP;
    else
      sk = SIMPLEX_SK_SB;
    double *x = e < m ? &xc[e] : &xx[e - m];
    if (sk == SIMPLEX_SK_LO) *x = e < m ? blc[e] : blx[e - m];
    if (sk == SIMPLEX_SK_UP) *x = e < m ? buc[e] : bux[e - m];
    (e < m ? skc[e] : skx[e - m]) = sk;
  }

  void columnmatching();
  void pass2andorder();
  void pass3(int32_t *basis, double *xc, double *xx);
};

void Setup::columnmatching() {
  // Listed rows: one basic column, which carries a nonzero reduced cost and
  // was not superbasic. The stack area marks the positions already listed.
  int32_t *listed = stack;
  std::fill(listed, listed + m, 0);
  int32_t K = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (rowcnt[i] != 1 || slot[i] != m) continue;
    const int32_t k = lastpos[i], c = wlist[k];
    if (listed[k] || !nonzero(rc(c)) || saved(c) == SIMPLEX_SK_SB) continue;
    listed[k] = 1;
    slot[i] = K;
    slotrow[K++] = i;
  }
  // Listed columns first, in slot order, then the others in basis order
  // (built in rowcnt, which the candidate counts overwrite next).
  {
    int32_t *tmp = rowcnt, u = 0;
    for (int32_t t = 0; t < K; ++t) tmp[u++] = wlist[lastpos[slotrow[t]]];
    for (int32_t k = 0; k < m; ++k)
      if (!listed[k]) tmp[u++] = wlist[k];
    std::memcpy(wlist, tmp, sizeof(int32_t) * m);
  }
  if (K == 0) return;

  // Candidates and their counts of listed rows.
  int32_t ncand = 0;
  top = 0;
  std::fill(rowcnt, rowcnt + m, 0);
  for (int32_t j = 0; j < n; ++j) {
    if (!candidate(j)) {
      varcnt[j] = -1;
      continue;
    }
    ++ncand;
    int32_t c = 0;
    for (int64_t p = A->ptrb[j]; p < A->ptre[j]; ++p) {
      const int32_t r = A->sub[p];
      ++rowcnt[r];
      if (slot[r] < m) ++c;
    }
    varcnt[j] = c;
    if (c == 1) stack[top++] = j;
  }
  if (ncand == 0) return;

  int32_t active = K;
  auto dropslot = [&](int32_t r) {
    const int32_t s = slot[r], last = active - 1, r2 = slotrow[last];
    std::swap(wlist[s], wlist[last]);
    slotrow[s] = r2, slot[r2] = s;
    slotrow[last] = r, slot[r] = last;
    --active;
    for (int64_t p = At->ptrb[r]; p < At->ptre[r]; ++p) {
      const int32_t j = At->sub[p];
      if (varcnt[j] > 0 && --varcnt[j] == 1) stack[top++] = j;
    }
  };
  int32_t blen = n, bitem = head[n];
  while (active > 0) {
    if (top > 0) {
      const int32_t j = stack[--top];
      if (j < 0 || j >= n || skx[j] == SIMPLEX_SK_BS ||
          (nonzero(slx[j]) && sskx[j] != SIMPLEX_SK_SB))
        sysenv_fatal(sys, kSrc, __LINE__, "Setup error");
      if (varcnt[j] != 1) continue;
      int32_t r = -1;
      double a = 0.0;
      for (int64_t p = A->ptrb[j]; p < A->ptre[j]; ++p)
        if (slot[A->sub[p]] < active) {
          r = A->sub[p], a = A->val[p];
          break;
        }
      if (r < 0) sysenv_fatal(sys, kSrc, __LINE__, "Setup error");
      if (!(std::fabs(a) > param->cleanpivtol)) continue;
      wlist[slot[r]] = m + j;
      dropslot(r);
      changed = true;
      continue;
    }
    // No candidate left: give up the next active listed row, longest first.
    int32_t r = -1;
    while (blen >= 0) {
      if (bitem == m) {
        if (--blen >= 0) bitem = head[blen];
        continue;
      }
      const int32_t i = bitem;
      bitem = next[i];
      if (slot[i] < active) {
        r = i;
        break;
      }
    }
    if (r < 0) sysenv_fatal(sys, kSrc, __LINE__, "Setup error");
    dropslot(r);
  }
}

void Setup::pass2andorder() {
  bool any = false;
  for (int32_t k = 0; k < m && !any; ++k) any = nonzero(rc(wlist[k]));
  if (!any) return;
  countbasic(wlist, false);
  std::fill(epos, epos + m + n, 0);
  for (int32_t k = 0; k < m; ++k) epos[wlist[k]] = k + 1;
  top = 0;
  for (int32_t k = 0; k < m; ++k) {
    if (skc[k] != SIMPLEX_SK_BS || rowcnt[k] != 1) continue;
    if (nonzero(slc[k])) {
      const int32_t res = dualmove(k);
      if (res == SIMPLEX_ROWSTEP_UNBDUP || res == SIMPLEX_ROWSTEP_UNBDDOWN) return;
    }
    stack[top++] = k;
  }
  if (state == 5) return;

  // Triangular order: rows with one remaining basic column, that column
  // taken out and placed next.
  int32_t *rowpos = slot, *posrow = slotrow;
  std::fill(rowpos, rowpos + m, m);
  int32_t u = 0;
  while (top > 0) {
    const int32_t r = stack[--top];
    if (rowcnt[r] != 1) continue;
    if (rowpos[r] != m) sysenv_fatal(sys, kSrc, __LINE__, "Setup error");
    int32_t c = -1;
    if (epos[r] > u) {
      c = r;
    } else {
      for (int64_t p = At->ptrb[r]; p < At->ptre[r]; ++p)
        if (epos[m + At->sub[p]] > u) {
          c = m + At->sub[p];
          break;
        }
    }
    if (c < 0) sysenv_fatal(sys, kSrc, __LINE__, "Setup error");
    if (c < m) {
      rowcnt[r] = 0;
    } else {
      for (int64_t p = A->ptrb[c - m]; p < A->ptre[c - m]; ++p) {
        const int32_t i = A->sub[p];
        if (--rowcnt[i] == 1) stack[top++] = i;
      }
    }
    if (rowcnt[r] != 0) sysenv_fatal(sys, kSrc, __LINE__, "Setup error");
    const int32_t k = epos[c] - 1, other = wlist[u];
    wlist[k] = other, epos[other] = k + 1;
    wlist[u] = c, epos[c] = u + 1;
    rowpos[r] = u;
    posrow[u] = r;
    ++u;
  }

  // Backward replacement over the triangular positions: a column with a
  // nonzero reduced cost gives way to a candidate of its row that touches
  // no other remaining triangular row, the shortest such.
  std::fill(rowcnt, rowcnt + m, 0);
  for (int32_t j = 0; j < n; ++j) {
    varcnt[j] = -1;
    if (!candidate(j) || epos[m + j] != 0) continue;
    int32_t c = 0;
    for (int64_t p = A->ptrb[j]; p < A->ptre[j]; ++p) {
      const int32_t r = A->sub[p];
      ++rowcnt[r];
      if (rowpos[r] < u) ++c;
    }
    varcnt[j] = c;
  }
  for (int32_t p = u - 1; p >= 0; --p) {
    const int32_t r = posrow[p];
    if (rowcnt[r] == 0) continue;
    if (nonzero(rc(wlist[p]))) {
      int32_t best = -1;
      int64_t bestlen = 0;
      for (int64_t q = At->ptrb[r]; q < At->ptre[r]; ++q) {
        const int32_t j = At->sub[q];
        if (varcnt[j] != 1) continue;
        const int64_t len = A->ptre[j] - A->ptrb[j];
        if (best < 0 || len <= bestlen) best = j, bestlen = len;
      }
      if (best >= 0) {
        epos[wlist[p]] = 0;
        wlist[p] = m + best;
        epos[m + best] = p + 1;
        varcnt[best] = -1;
        changed = true;
      }
    }
    for (int64_t q = At->ptrb[r]; q < At->ptre[r]; ++q)
      if (varcnt[At->sub[q]] > 0) --varcnt[At->sub[q]];
  }
}

void Setup::pass3(int32_t *basis, double *xc, double *xx) {
  countbasic(basis, false);
  for (int32_t k = 0; k < m; ++k) {
    const int32_t r = basis[k];
    if (r >= m || skc[r] != SIMPLEX_SK_BS || rowcnt[r] != 1 || !nonzero(slc[r])) continue;
    double t;
    const int32_t res = rowstep(r, &t);
    if (res == SIMPLEX_ROWSTEP_UNBDUP || res == SIMPLEX_ROWSTEP_UNBDDOWN) return;
    if (state == 5) continue;
    if (res == SIMPLEX_ROWSTEP_UP || res == SIMPLEX_ROWSTEP_DOWN) applymove(r, res, t);
    int32_t best = -1;
    int64_t bestlen = -1;
    for (int64_t q = At->ptrb[r]; q < At->ptre[r]; ++q) {
      const int32_t j = At->sub[q];
      if (skx[j] == SIMPLEX_SK_BS) continue;
      if (!zero(slx[j]) && sskx[j] != SIMPLEX_SK_SB) continue;
      const int64_t len = A->ptre[j] - A->ptrb[j];
      if (len >= bestlen) best = j, bestlen = len;
    }
    if (best < 0) continue;
    basis[k] = m + best;
    skx[best] = SIMPLEX_SK_BS;
    leavekey(r, xc, xx);
    --rowcnt[r];
    for (int64_t p = A->ptrb[best]; p < A->ptre[best]; ++p) ++rowcnt[A->sub[p]];
    changed = true;
  }
}

}  // namespace

void simplex_cleansetup(sysenv *sys, const simplex_param *param, simplex_info *info,
                        int32_t *prosta, int32_t *solsta, int32_t m, int32_t n, const double *cc,
                        const double *cx, const spmat *A, const spmat *At, const int32_t *bkc,
                        const double *blc, const double *buc, const int32_t *bkx,
                        const double *blx, const double *bux, int32_t *skc, int32_t *skx,
                        const int32_t *sskc, const int32_t *sskx, double *y, double *slc,
                        double *slx, double *xc, double *xx, int32_t *basis, double *xb, lu *o,
                        int64_t iwsize, int32_t *iw, int64_t dwsize, double *dw, int64_t auxsize) {
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(simplex_cleansetupints(m, n)),
                    static_cast<uint64_t>(iwsize));
  sysenv_checkspace(sys, kSrc, __LINE__, 3 * static_cast<uint64_t>(m),
                    static_cast<uint64_t>(auxsize));
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(simplex_cleansetupdoubles(m, n)),
                    static_cast<uint64_t>(dwsize));
  Setup s{sys, param, m, n, param->cleantol, A, At, bkc, bkx, blc, buc, blx, bux,
          skc, skx, sskc, sskx, y, slc, slx};
  s.stack = iw;
  s.lastpos = iw + m + n;
  s.slot = s.lastpos + m;
  s.slotrow = s.slot + m;
  s.wlist = s.slotrow + m;
  s.rowcnt = s.wlist + m;
  s.varcnt = s.rowcnt + m;
  s.next = s.varcnt + n;
  s.head = s.next + m;
  s.epos = s.next;
  double *savexc = dw + 3 * int64_t{m}, *savexx = savexc + m;

  std::fill(s.slot, s.slot + m, m);
  std::fill(s.slotrow, s.slotrow + m, m);
  std::memcpy(s.wlist, basis, sizeof(int32_t) * m);
  std::memcpy(savexc, xc, sizeof(double) * m);
  std::memcpy(savexx, xx, sizeof(double) * n);

  // Signs of the reduced costs against the bound keys, and whether any
  // entry that was not superbasic carries a nonzero reduced cost.
  const double tol = s.tol;
  int64_t work = 0;
  auto scan = [&](int32_t bk, int32_t sk, double d) {
    bool bad;
    switch (bk) {
      case SIMPLEX_BK_LO: bad = d < -tol; break;
      case SIMPLEX_BK_UP: bad = d > tol; break;
      case SIMPLEX_BK_FX:
      case SIMPLEX_BK_RA: bad = false; break;
      default: bad = std::fabs(d) > tol; break;
    }
    if (bad) s.state = 0;
    if (sk != SIMPLEX_SK_SB && std::fabs(d) > tol) ++work;
  };
  for (int32_t i = 0; i < m; ++i) scan(bkc[i], sskc[i], slc[i]);
  for (int32_t j = 0; j < n; ++j) scan(bkx[j], sskx[j], slx[j]);
  if (work == 0) return;

  // Rows bucketed by length (each list from the largest index down) and
  // the basic columns touching each row.
  std::fill(s.head, s.head + n + 1, m);
  for (int32_t i = 0; i < m; ++i) {
    const int64_t len = At->ptre[i] - At->ptrb[i];
    if (len > n) continue;
    s.next[i] = s.head[len];
    s.head[len] = i;
  }
  s.countbasic(s.wlist, true);

  // Pass 1, longest rows first: rows whose only basic column is their slack.
  for (int32_t len = n; len >= 0; --len) {
    for (int32_t i = s.head[len]; i != m; i = s.next[i]) {
      if (s.rowcnt[i] != 1 || skc[i] != SIMPLEX_SK_BS || !s.nonzero(slc[i])) continue;
      const int32_t res = s.dualmove(i);
      if (res == SIMPLEX_ROWSTEP_UNBDUP || res == SIMPLEX_ROWSTEP_UNBDDOWN) break;
    }
  }
  if (s.state != 5) s.columnmatching();
  s.pass2andorder();

  // Status reset: the entries that left get nonbasic keys, the working
  // list's entries are basic; the initial list is kept in wlist's place.
  if (s.changed) {
    for (int32_t k = 0; k < m; ++k) {
      const int32_t e = basis[k];
      if ((e < m ? skc[e] : skx[e - m]) == SIMPLEX_SK_BS) s.leavekey(e, xc, xx);
    }
    for (int32_t k = 0; k < m; ++k) {
      const int32_t e = s.wlist[k];
      (e < m ? skc[e] : skx[e - m]) = SIMPLEX_SK_BS;
    }
  }
  for (int32_t k = 0; k < m; ++k) std::swap(basis[k], s.wlist[k]);
  s.pass3(basis, xc, xx);

  if (s.changed) {
    int32_t nart = 0;
    // The factorization gets the front 3m doubles only, so the saved values
    // behind them stay intact.
    usimplex_handlelresp(sys, param, 0, info, m, n, A, nullptr, bkc, cc, blc, buc, bkx, cx, blx,
                         bux, skc, skx, nullptr, nullptr, nullptr, basis, nullptr, 0, 0, o, 14,
                         nullptr, 1, &nart, nullptr, nullptr, nullptr, iwsize, iw,
                         std::min<int64_t>(dwsize, 3 * int64_t{m}), dw);
    if (info->resp == 0) {
      std::memcpy(xc, savexc, sizeof(double) * m);
      std::memcpy(xx, savexx, sizeof(double) * n);
      usimplex_gatherbasic(sys, m, basis, xc, xx, xb);
    }
  } else {
    std::memcpy(basis, s.wlist, sizeof(int32_t) * m);
    std::memcpy(xc, savexc, sizeof(double) * m);
    std::memcpy(xx, savexx, sizeof(double) * n);
    for (int32_t k = 0; k < m; ++k) {
      const int32_t e = basis[k];
      (e < m ? skc[e] : skx[e - m]) = SIMPLEX_SK_BS;
    }
  }

  if (s.state == 5) {
    const int32_t r = s.certrow;
    const double sg = s.sigma;
    *prosta = SIMPLEX_PRO_PINFEAS;
    *solsta = SIMPLEX_SOL_PRIMCER;
    std::fill(y, y + m, 0.0);
    std::fill(slc, slc + m, 0.0);
    std::fill(slx, slx + n, 0.0);
    for (int64_t p = At->ptrb[r]; p < At->ptre[r]; ++p) slx[At->sub[p]] = -sg * At->val[p];
    auto boundkey = [](int32_t bk, int32_t *sk) {
      if (*sk != SIMPLEX_SK_SB) return;
      if (bk == SIMPLEX_BK_LO || bk == SIMPLEX_BK_FX || bk == SIMPLEX_BK_RA) *sk = SIMPLEX_SK_LO;
      if (bk == SIMPLEX_BK_UP) *sk = SIMPLEX_SK_UP;
    };
    for (int32_t i = 0; i < m; ++i) boundkey(bkc[i], &skc[i]);
    for (int32_t j = 0; j < n; ++j) boundkey(bkx[j], &skx[j]);
    slc[r] = sg;
    y[r] = sg;
  }
}

void simplex_cleanduals(sysenv *sys, const simplex_param *param, simplex_info *info, int32_t m,
                        int32_t n, const double *cc, const double *cx, const spmat *A,
                        const int32_t *bkc, const int32_t *bkx, const int32_t *sskc,
                        const int32_t *sskx, double *y, double *slc, double *slx,
                        const int32_t *basis, lu *o, const int32_t *rowmark,
                        const int32_t *colmark, int64_t dwsize, double *dw) {
  if (m <= 0) return;
  const double eps = param->cleandualtol;
  int32_t count = 0;
  for (int32_t k = 0; k < m; ++k) {
    const int32_t e = basis[k];
    const bool row = e < m;
    const int32_t bk = row ? bkc[e] : bkx[e - m];
    const int32_t ss = row ? sskc[e] : sskx[e - m];
    const int32_t mk = row ? rowmark[e] : colmark[e - m];
    double &d = row ? slc[e] : slx[e - m];
    const bool marked = mk == SIMPLEX_SK_LO || mk == SIMPLEX_SK_UP;
    const bool clear =
        bk == SIMPLEX_BK_FX ? marked : (ss == SIMPLEX_SK_SB || std::fabs(d) < eps || marked);
    if (clear) {
      d = 0.0;
      ++count;
    }
  }
  if (count == 0) return;
  usimplex_computey(sys, param, 0, info, m, n, 1e-4 * eps, cc, cx, A, nullptr, y, slc, slx, basis,
                    o, nullptr, nullptr, std::min<int64_t>(2 * int64_t{m}, dwsize - m), dw + m);
  usimplex_reducedcosts(sys, param, m, n, cc, cx, A, nullptr, y, slc, slx);
}
