// Pair-row reformulation and its restore.
#include "simplex/usimplexpair.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "simplex/bsimplex.h"
#include "simplex/simplex.h"

// Parallel two-entry rows are found through the row-wise copy of A, tested against eight sign
// patterns and taken out together with one variable, while the other variable becomes two columns.
// The reduction parks the caller's pointers in usimplex_pairdata and swaps in new arrays; the
// restore writes the solution into the parked arrays, rebuilds what was removed and swaps them
// back. Both directions rely on rowmap, colmap, pairs and pairbeta, so these must stay unchanged
// between the two calls. The restore copies kept rows and columns first, because rebuildpair reads
// their activities and duals.
static const char *const kSrc = "src/simplex/usimplexpair";

namespace {

// Marks are negative so that they differ both from the zero of an untouched map entry and from a
// new index. Row marks stay in rowmap, where r < 0 means a removed row; column marks are replaced
// by indices during the build.
constexpr int32_t kR1 = -6, kR2 = -7, kK = -8, kL = -9;
constexpr double kTol = 1e-10;

bool one(double v) { return std::fabs(std::fabs(v) - 1.0) < kTol; }

// The conditions both pattern tests share.
bool common(const int32_t *bkx, const double *blx, const double *cx, double a, double b,
            int32_t k, int32_t l) {
  // With a cost on L the substitution would leave a constant in the objective; requiring zero lets
  // cfix stay as it is.
  if (!one(a) || !one(b) || cx[l] != 0.0) return false;
  // The pair itself forces K >= 0, so a free K and one with lower bound zero give the same split
  // and K's own bound can be dropped. A lower bound of 2 would be lost, so such a K is refused.
  if (!(bkx[k] == SIMPLEX_BK_FR || (bkx[k] == SIMPLEX_BK_LO && blx[k] == 0.0))) return false;
  return bkx[l] != SIMPLEX_BK_FX;
}

// The finite bound of a one-sided row.
double onesided(int32_t bk, double lo, double up) { return bk == SIMPLEX_BK_UP ? up : lo; }

// Null entries are skipped, so a partly failed set of allocations can be passed whole.
void freeall(sysenv *sys, std::initializer_list<void *> blocks) {
  for (void *p : blocks)
    if (p) sysenv_free(sys, kSrc, __LINE__, p);
}

// The pointers are cleared after the free, so a second call finds only nulls. The parked problem
// and the new matrix arrays are not touched.
void freelists(sysenv *sys, usimplex_pairdata *pd) {
  freeall(sys, {pd->pairk, pd->pairl, pd->pairthird, pd->pairrow1, pd->pairrow2, pd->rowmap,
                pd->colmap, pd->pairbeta, pd->pairs});
  pd->pairk = pd->pairl = pd->pairthird = pd->pairrow1 = pd->pairrow2 = nullptr;
  pd->rowmap = pd->colmap = nullptr;
  pd->pairbeta = pd->pairs = nullptr;
  pd->npairs = 0;
}

}  // namespace

namespace {

// Patterns 1 to 4, or with flip their mirror images 5 to 8, whose bound
// signs are reversed.
int32_t classify(const int32_t *bkc, const double *blc, const double *buc, const int32_t *bkx,
                 const double *blx, const double *cx, double a, double b, double c, double d,
                 int32_t r1, int32_t r2, int32_t k, int32_t l, bool flip) {
  if (!common(bkx, blx, cx, a, b, k, l)) return 0;
  const int32_t K1 = bkc[r1], K2 = bkc[r2];
  const double lo1 = blc[r1], up1 = buc[r1], lo2 = blc[r2], up2 = buc[r2];
  constexpr int32_t LO = SIMPLEX_BK_LO, UP = SIMPLEX_BK_UP;
  // Flipping reverses only the sign tests on the bounds. A zero bound passes both ways; as
  // pairreduce tries the unflipped patterns first, it then lands in 1 to 4.
  auto ge = [flip](double x) { return flip ? x <= 0 : x >= 0; };
  auto le = [flip](double x) { return flip ? x >= 0 : x <= 0; };
  const int32_t base = flip ? 4 : 0;
  // Each pattern writes two lower bounds on K, one rising and one falling in L. Here -K + 2L <= 3
  // and -K - 2L <= -3 give K >= 2L - 3 and K >= 3 - 2L, hence K >= |2L - 3|.
  if (a < 0 && b < 0 && c * d < 0 && K1 == UP && K2 == UP &&
      (c > 0 ? ge(up1) && le(up2) : le(up1) && ge(up2)))
    return base + 1;
  // Opposite signs of K call for opposite bound types: -K + 2L <= 3 with K + 2L >= 3 describes the
  // same region as the example above.
  if (a * b < 0 && c > 0 && d > 0 &&
      (a < 0 ? K1 == UP && K2 == LO && ge(up1) && ge(lo2)
             : K1 == LO && K2 == UP && ge(lo1) && ge(up2)))
    return base + 2;
  if (a * b < 0 && c < 0 && d < 0 &&
      (a > 0 ? K1 == LO && K2 == UP && le(lo1) && le(up2)
             : K1 == UP && K2 == LO && le(up1) && le(lo2)))
    return base + 3;
  // Both rows are lower bounds here, such as K - 2L >= -3 with K + 2L >= 3.
  if (a > 0 && b > 0 && c * d < 0 && K1 == LO && K2 == LO &&
      (c < 0 ? le(lo1) && ge(lo2) : ge(lo1) && le(lo2)))
    return base + 4;
  return 0;
}

}  // namespace

// The roles of k and l are not interchangeable, so a caller must try both orders. Equal magnitudes
// of c and d and of the two bounds are not tested here; pairreduce compares them beforehand.
int32_t usimplex_pairclassify(const int32_t *bkc, const double *blc, const double *buc,
                              const int32_t *bkx, const double *blx, const double *cx, double a,
                              double b, double c, double d, int32_t r1, int32_t r2, int32_t k,
                              int32_t l) {
  return classify(bkc, blc, buc, bkx, blx, cx, a, b, c, d, r1, r2, k, l, false);
}

int32_t usimplex_pairclassify2(const int32_t *bkc, const double *blc, const double *buc,
                               const int32_t *bkx, const double *blx, const double *cx, double a,
                               double b, double c, double d, int32_t r1, int32_t r2, int32_t k,
                               int32_t l) {
  return classify(bkc, blc, buc, bkx, blx, cx, a, b, c, d, r1, r2, k, l, true);
}

// Works in two phases: it collects disjoint pairs in pd, then builds a complete second problem
// beside the old one. Apart from At, the caller's pointers are overwritten only after the last
// allocation has succeeded. pd must not hold an installed reformulation on entry, because its
// lists and parked pointers are overwritten without being freed.
int32_t usimplex_pairreduce(sysenv *sys, mathenv *menv, simplex_info *info, simplex_param *param,
                            usimplex_pairdata *pd, int32_t *m, int32_t *n, bsimplex **basisobj,
                            spmat **A, spmat **At, int32_t **bkc, int32_t **skc, double **blc,
                            double **buc, int32_t **bkx, int32_t **skx, double **blx,
                            double **bux, double **cc, double **cx, double *cfix,
                            double **rowwork1, double **xc, double **xx, double **y, double **slc,
                            double **suc, double **slx, double **sux, double **rowwork2,
                            double **colwork, int64_t /*iworksize1*/, int32_t * /*iwork1*/,
                            int64_t /*iworksize2*/, int32_t * /*iwork2*/, int64_t /*dworksize*/,
                            double * /*dwork*/) {
  if (param->reformulation == 2) return 0;
  if (info->resp != 0 || *m == 0 || *n == 0) {
    param->reformulation = 2;
    return 0;
  }
  const int32_t M = *m, N = *n;
  pd->spare0 = pd->spare1 = 0;
  pd->active = 0;
  pd->npairs = 0;
  pd->pairk = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, N);
  pd->pairl = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, N);
  pd->pairthird = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, N);
  pd->pairrow1 = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, M);
  pd->pairrow2 = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, M);
  pd->rowmap = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, M);
  pd->colmap = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, N);
  pd->pairbeta = sysenv_callocn<double>(sys, kSrc, __LINE__, N);
  pd->pairs = sysenv_callocn<double>(sys, kSrc, __LINE__, N);
  if (!pd->pairk || !pd->pairl || !pd->pairthird || !pd->pairrow1 || !pd->pairrow2 ||
      !pd->rowmap || !pd->colmap || !pd->pairbeta || !pd->pairs) {
    info->resp = SIMPLEX_NOMEM;
    freelists(sys, pd);
    return 0;
  }
  std::fill(pd->pairthird, pd->pairthird + N, -1);
  if (!spmat_transpose(*A, nullptr, 0, 0, At)) {
    info->resp = SIMPLEX_NOMEM;
    freelists(sys, pd);
    return 0;
  }
  const spmat *T = *At, *Ac = *A;
  const int32_t *BKC = *bkc, *BKX = *bkx;
  const double *BLC = *blc, *BUC = *buc, *BLX = *blx, *BUX = *bux, *CX = *cx, *CC = *cc;

  // Two-entry rows grouped by their variables and the ratio of magnitudes:
  // a group of exactly two is a candidate pair of parallel rows.
  std::vector<std::tuple<int32_t, int32_t, double, int32_t>> rows;
  for (int32_t i = 0; i < M; ++i) {
    if (BKC[i] == SIMPLEX_BK_FR || T->ptre[i] - T->ptrb[i] != 2) continue;
    const int64_t s = T->ptrb[i];
    int32_t u = T->sub[s], v = T->sub[s + 1];
    double au = T->val[s], av = T->val[s + 1];
    if (au == 0.0 || av == 0.0) continue;
    // Ordering by column index makes rows on the same variables comparable whatever their storage
    // order.
    if (u > v) std::swap(u, v), std::swap(au, av);
    rows.emplace_back(u, v, std::fabs(au) / std::fabs(av), i);
  }
  // Sorting puts candidate partners next to each other. The ratio ignores sign and scale: K + 2L,
  // -K + 2L and 3K + 6L all give 0.5, and the unit test on K's coefficient later turns the last
  // one away.
  std::sort(rows.begin(), rows.end());
  auto same = [](const auto &x, const auto &y) {
    return std::get<0>(x) == std::get<0>(y) && std::get<1>(x) == std::get<1>(y) &&
           std::fabs(std::get<2>(x) - std::get<2>(y)) <= kTol * std::max(1.0, std::get<2>(x));
  };
  auto coef = [T](int32_t r, int32_t j) {
    for (int64_t s = T->ptrb[r]; s < T->ptre[r]; ++s)
      if (T->sub[s] == j) return T->val[s];
    return 0.0;
  };
  for (size_t g = 0; g < rows.size();) {
    size_t h = g + 1;
    while (h < rows.size() && same(rows[g], rows[h])) ++h;
    // In a group of three or more, both variables have at least three entries, so neither could
    // serve as K.
    if (h - g != 2) {
      g = h;
      continue;
    }
    int32_t r1 = std::get<3>(rows[g]), r2 = std::get<3>(rows[g + 1]);
    if (r1 > r2) std::swap(r1, r2);
    g = h;
    const int32_t u = T->sub[T->ptrb[r1]], v = T->sub[T->ptrb[r1] + 1];
    // Pairs must be disjoint, since each row and column has a single map entry.
    if (pd->rowmap[r1] || pd->rowmap[r2] || pd->colmap[u] || pd->colmap[v]) continue;
    // beta is later read from r1 alone, so the bounds must agree in magnitude: 3 and -3 pass, 3
    // and 4 do not. Rows that are not one-sided slip through here and are refused by the patterns.
    const bool onesided1 = BKC[r1] == SIMPLEX_BK_LO || BKC[r1] == SIMPLEX_BK_UP;
    const bool onesided2 = BKC[r2] == SIMPLEX_BK_LO || BKC[r2] == SIMPLEX_BK_UP;
    if (onesided1 && onesided2 &&
        std::fabs(std::fabs(onesided(BKC[r1], BLC[r1], BUC[r1])) -
                  std::fabs(onesided(BKC[r2], BLC[r2], BUC[r2]))) > kTol)
      continue;
    // A cost on either row would be lost with it.
    if (CC[r1] != 0.0 || CC[r2] != 0.0) continue;
    // Looked up by column, because r2 may store its two entries in the other order.
    const double a1u = coef(r1, u), a2u = coef(r2, u), a1v = coef(r1, v), a2v = coef(r2, v);
    int32_t pat = 0, K = u, L = v;
    // Tries u as K, then v as K; the roles are swapped only when the second attempt matches.
    if ((pat = usimplex_pairclassify(BKC, BLC, BUC, BKX, BLX, CX, a1u, a2u, a1v, a2v, r1, r2, u,
                                     v)) == 0 &&
        (pat = usimplex_pairclassify(BKC, BLC, BUC, BKX, BLX, CX, a1v, a2v, a1u, a2u, r1, r2, v,
                                     u)) != 0)
      K = v, L = u;
    if (pat == 0 &&
        (pat = usimplex_pairclassify2(BKC, BLC, BUC, BKX, BLX, CX, a1u, a2u, a1v, a2v, r1, r2, u,
                                      v)) == 0 &&
        (pat = usimplex_pairclassify2(BKC, BLC, BUC, BKX, BLX, CX, a1v, a2v, a1u, a2u, r1, r2, v,
                                      u)) != 0)
      K = v, L = u;
    if (pat == 0) continue;
    // K disappears with r1 and r2, so an entry in a further row would be lost.
    if (Ac->ptre[K] - Ac->ptrb[K] != 2) continue;
    // K >= |s L - beta| with a negative cost on K is unbounded: left to the simplex.
    if (CX[K] < 0.0) continue;
    const int32_t p = pd->npairs++;
    pd->rowmap[r1] = kR1, pd->rowmap[r2] = kR2, pd->colmap[K] = kK, pd->colmap[L] = kL;
    pd->pairk[p] = K, pd->pairl[p] = L, pd->pairrow1[p] = r1, pd->pairrow2[p] = r2;
    pd->pairthird[p] = pat >= 5 ? 0 : -1;
    // K's coefficient has magnitude one, so no scaling is needed: -K + 2L <= 3 gives s = 2 and
    // beta = 3.
    const double s = std::fabs(coef(r1, L));
    const double beta = BKC[r1] == SIMPLEX_BK_UP ? std::fabs(BUC[r1]) : std::fabs(BLC[r1]);
    pd->pairs[p] = s;
    // Patterns 5 to 8 bound K by |s L + beta|: the same split with beta negated.
    pd->pairbeta[p] = pat >= 5 ? -beta : beta;
  }
  if (pd->npairs == 0) {
    freelists(sys, pd);
    return 0;
  }

  // The reformulated problem.
  const int32_t np = pd->npairs;
  const int32_t m2 = M - 2 * np, n2 = N;
  int64_t nnz = spmat_getnnz(Ac);
  for (int32_t p = 0; p < np; ++p) {
    const int32_t L = pd->pairl[p];
    // K's two entries and L's c entries go, and two columns of c - 2 entries come, a change of c -
    // 6. An L with 5 entries gives 6 new ones for 7 old ones, so -1.
    nnz += (Ac->ptre[L] - Ac->ptrb[L]) - 6;
  }
  // Only pointers are parked; the old arrays stay alive and later receive the restored solution.
  pd->oldm = M, pd->oldn = N;
  pd->basisobj = *basisobj;
  pd->A = *A, pd->At = *At;
  pd->bkc = *bkc, pd->skc = *skc, pd->blc = *blc, pd->buc = *buc;
  pd->bkx = *bkx, pd->skx = *skx, pd->blx = *blx, pd->bux = *bux;
  pd->cc = *cc, pd->cx = *cx, pd->cfix = *cfix;
  pd->rowwork1 = *rowwork1, pd->xc = *xc, pd->xx = *xx, pd->y = *y, pd->slc = *slc;
  pd->suc = *suc, pd->slx = *slx, pd->sux = *sux, pd->rowwork2 = *rowwork2;
  pd->colwork = *colwork;

  bsimplex *nb = bsimplex_create(sys, param, m2);
  // The extra element keeps the request nonzero when the pairs use up all rows, so m2 = 0 needs no
  // special case.
  auto ci = [&](int32_t k) { return sysenv_callocn<int32_t>(sys, kSrc, __LINE__, k + 1); };
  auto cd = [&](int32_t k) { return sysenv_callocn<double>(sys, kSrc, __LINE__, k + 1); };
  int32_t *nbkc = ci(m2), *nskc = ci(m2), *nbkx = ci(n2), *nskx = ci(n2);
  double *nblc = cd(m2), *nbuc = cd(m2), *ncc = cd(m2), *nrw1 = cd(m2), *nxc = cd(m2),
         *ny = cd(m2), *nslc = cd(m2), *nsuc = cd(m2), *nrw2 = cd(m2);
  double *nblx = cd(n2), *nbux = cd(n2), *ncx = cd(n2), *nxx = cd(n2), *nslx = cd(n2),
         *nsux = cd(n2), *ncw = cd(n2);
  // Starts and ends share one block, so newptre is never freed by itself.
  pd->newptrb = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, 2 * static_cast<size_t>(n2) + 2);
  pd->newptre = pd->newptrb ? pd->newptrb + n2 + 1 : nullptr;
  pd->newsub = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(nnz) + 1);
  pd->newval = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(nnz) + 1);
  spmat *nA = nullptr, *nAt = nullptr;
  // Releases only what this call created; the caller still holds the unreduced problem through its
  // own pointers.
  auto undo = [&]() {
    info->resp = SIMPLEX_NOMEM;
    bsimplex_free(&nb);
    spmat_free(&nAt);
    spmat_free(&nA);
    freeall(sys, {nbkc, nskc, nbkx, nskx, nblc, nbuc, ncc, nrw1, nxc, ny, nslc, nsuc, nrw2, nblx,
                  nbux, ncx, nxx, nslx, nsux, ncw, pd->newptrb, pd->newsub, pd->newval});
    pd->newptrb = pd->newptre = nullptr;
    pd->newsub = nullptr;
    pd->newval = nullptr;
    freelists(sys, pd);
    return 0;
  };
  if (!nb || !nbkc || !nskc || !nbkx || !nskx || !nblc || !nbuc || !ncc || !nrw1 || !nxc || !ny ||
      !nslc || !nsuc || !nrw2 || !nblx || !nbux || !ncx || !nxx || !nslx || !nsux || !ncw ||
      !pd->newptrb || !pd->newsub || !pd->newval)
    return undo();
  const double *XC = *xc, *XX = *xx;
  int32_t next = 0;
  for (int32_t i = 0; i < M; ++i) {
    // Zero still means unassigned at this point, since each index is visited once. Kept rows are
    // numbered in their old order.
    if (pd->rowmap[i] != 0) continue;
    pd->rowmap[i] = next;
    nbkc[next] = BKC[i], nblc[next] = BLC[i], nbuc[next] = BUC[i], ncc[next] = CC[i];
    nxc[next] = XC[i];
    ++next;
  }
  std::vector<int32_t> pairofl(N, -1);
  for (int32_t p = 0; p < np; ++p) pairofl[pd->pairl[p]] = p;
  int64_t e = 0;
  int32_t t = 0;
  int64_t *pb = pd->newptrb, *pe = pd->newptre;
  // Needs the finished rowmap to translate row indices, and the copied row bounds, which the
  // columns of L shift.
  for (int32_t j = 0; j < N; ++j) {
    if (pd->colmap[j] == kK) {
      // One past the last new column, so the range test in the restore skips K.
      pd->colmap[j] = n2;
      continue;
    }
    if (pd->colmap[j] != kL) {
      pd->colmap[j] = t;
      ncx[t] = CX[j], nbkx[t] = BKX[j], nblx[t] = BLX[j], nbux[t] = BUX[j], nxx[t] = XX[j];
      pb[t] = e;
      for (int64_t s = Ac->ptrb[j]; s < Ac->ptre[j]; ++s)
        pd->newsub[e] = pd->rowmap[Ac->sub[s]], pd->newval[e] = Ac->val[s], ++e;
      pe[t] = e;
      ++t;
      continue;
    }
    const int32_t p = pairofl[j], K = pd->pairk[p];
    const double s = pd->pairs[p], beta = pd->pairbeta[p];
    // With L = (beta - p - q) / s, an entry a contributes a beta / s - (a / s)(p + q). For a = 4,
    // s = 2, beta = 3 both columns get -2 and a row bound of 10 becomes 4.
    pd->colmap[j] = t;
    // Rows of L: shift by L's offset; both split columns carry -a/s.
    for (int32_t col = t; col < t + 2; ++col) {
      pb[col] = e;
      for (int64_t q = Ac->ptrb[j]; q < Ac->ptre[j]; ++q) {
        const int32_t r = pd->rowmap[Ac->sub[q]];
        if (r < 0) continue;
        pd->newsub[e] = r, pd->newval[e] = -Ac->val[q] / s, ++e;
        // The constant belongs to the entry, not to a column, so it is moved only once.
        if (col == t) {
          const double shift = Ac->val[q] * beta / s;
          if (simplex_haslower(nbkc[r])) nblc[r] -= shift;
          if (simplex_hasupper(nbkc[r])) nbuc[r] -= shift;
        }
      }
      pe[col] = e;
    }
    // z = p + q = beta - s L lies in [P, Q]; p >= 0 is its positive part.
    const bool hasP = simplex_hasupper(BKX[j]), hasQ = simplex_haslower(BKX[j]);
    // Since s > 0, L's upper bound gives P and its lower bound gives Q. With s = 2, beta = 3 and 0
    // <= L <= 5, P = -7 and Q = 3, so p ranges over [0, 3] and q over [-7, 0].
    const double P = hasP ? beta - s * BUX[j] : 0.0, Q = hasQ ? beta - s * BLX[j] : 0.0;
    auto setcol = [&](int32_t k, int32_t bk, double lo, double up) {
      nbkx[k] = bk, nblx[k] = lo, nbux[k] = up;
    };
    // When Q <= 0, z cannot be positive and q carries it alone; P >= 0 below does the same for p.
    // The bounds on p and q also cap K, which loses no optimum because K = |z| still fits and K's
    // cost is not negative.
    if (hasQ && Q <= 0.0)
      setcol(t, SIMPLEX_BK_FX, 0.0, 0.0);
    else if (hasQ)
      setcol(t, SIMPLEX_BK_RA, hasP ? std::max(P, 0.0) : 0.0, Q);
    else
      setcol(t, SIMPLEX_BK_LO, hasP ? std::max(P, 0.0) : 0.0, 0.0);
    if (!hasP)
      setcol(t + 1, SIMPLEX_BK_UP, 0.0, hasQ ? std::min(Q, 0.0) : 0.0);
    else if (P >= 0.0)
      setcol(t + 1, SIMPLEX_BK_FX, 0.0, 0.0);
    else
      setcol(t + 1, SIMPLEX_BK_RA, P, hasQ ? std::min(Q, 0.0) : 0.0);
    ncx[t] = CX[K], ncx[t + 1] = -CX[K];
    t += 2;
  }
  // Compares the sizes predicted before the allocation with what was really written.
  sysenv_assert(sys, kSrc, __LINE__, t == n2 && e == nnz && next == m2);
  nA = spmat_createwrap(sys, menv, std::max(n2, 1), std::max(m2, 1), n2, m2, 0, nnz + 1, pb, pe,
                        pd->newsub, pd->newval);
  if (!nA) return undo();
  nA->ffree = e;
  if (!spmat_transpose(nA, nullptr, 0, 0, &nAt)) return undo();
  // Nothing after this point can fail, so the caller's row-wise copy can go; before it, undo had
  // to leave that copy in place.
  spmat_free(At);
  pd->At = nullptr;
  pd->active = 1;
  *m = m2, *n = n2;
  *basisobj = nb, *A = nA, *At = nAt;
  *bkc = nbkc, *skc = nskc, *blc = nblc, *buc = nbuc, *bkx = nbkx, *skx = nskx;
  *blx = nblx, *bux = nbux, *cc = ncc, *cx = ncx;
  *rowwork1 = nrw1, *xc = nxc, *xx = nxx, *y = ny, *slc = nslc, *suc = nsuc;
  *slx = nslx, *sux = nsux, *rowwork2 = nrw2, *colwork = ncw;
  return 1;
}

namespace {

// pos and neg split a dual into two nonnegative parts with pos(t) - neg(t) = t.
inline double pos(double t) { return t > 0.0 ? t : 0.0; }
inline double neg(double t) { return t < 0.0 ? -t : 0.0; }

// Absolute near zero and relative for large bounds: the tolerance is 2e-9 at b = 1 and about 1e-3
// at b = 1e6.
bool atbound(double x, double b) { return std::fabs(x - b) <= 1e-9 * (1.0 + std::fabs(b)); }

// K, L and the two rows of pair p from the split columns' solution.
// t: the first split column; nsk: the reformulated column keys.
void rebuildpair(const usimplex_pairdata *pd, int32_t p, int32_t t, int32_t solsta,
                 const double *nxx, const int32_t *nskx) {
  const int32_t K = pd->pairk[p], L = pd->pairl[p], r1 = pd->pairrow1[p], r2 = pd->pairrow2[p];
  const double s = pd->pairs[p];
  const spmat *A = pd->A;
  // A-type row: K - s L + beta >= 0 up to its sign (a c < 0); the other is K + s L - beta >= 0.
  double a1 = 0, c1 = 0, a2 = 0, c2 = 0;
  for (int64_t q = A->ptrb[K]; q < A->ptre[K]; ++q)
    (A->sub[q] == r1 ? a1 : a2) = A->val[q];
  for (int64_t q = A->ptrb[L]; q < A->ptre[L]; ++q) {
    if (A->sub[q] == r1) c1 = A->val[q];
    if (A->sub[q] == r2) c2 = A->val[q];
  }
  // The A-type expression equals 2p and the other one -2q, so a split column at zero means that
  // its row is tight. With p = 4, q = -1, s = 2, beta = 3: K = 5, L = 0, and the expressions are 8
  // and 2.
  const bool oneisA = a1 * c1 < 0.0;
  const int32_t rA = oneisA ? r1 : r2, rB = oneisA ? r2 : r1;
  const double aA = oneisA ? a1 : a2, aB = oneisA ? a2 : a1;
  const bool ray = solsta == SIMPLEX_SOL_DUALCER, farkas = solsta == SIMPLEX_SOL_PRIMCER;
  if (!farkas) {
    // A ray is a direction, so the constant shift drops out.
    const double beta = ray ? 0.0 : pd->pairbeta[p];
    const double pp = nxx[t], qq = nxx[t + 1], z = pp + qq;
    const double k = pp - qq, l = (beta - z) / s;
    pd->xx[K] = k, pd->xx[L] = l;
    // The kept rows of L were shifted by a beta / s.
    for (int64_t q = A->ptrb[L]; q < A->ptre[L]; ++q)
      if (pd->rowmap[A->sub[q]] >= 0) pd->xc[A->sub[q]] += A->val[q] * beta / s;
    pd->xc[r1] = a1 * k + c1 * l;
    pd->xc[r2] = a2 * k + c2 * l;
    // Keys: as many basic among K, L, rA, rB as the basis loses with the
    // split columns (two more than those of them that were basic).
    const int32_t split = (nskx[t] == SIMPLEX_SK_BS) + (nskx[t + 1] == SIMPLEX_SK_BS);
    int32_t need = 2 + split;
    auto rowtight = [&](int32_t r) {
      const int32_t bk = pd->bkc[r];
      return atbound(pd->xc[r], bk == SIMPLEX_BK_UP ? pd->buc[r] : pd->blc[r]);
    };
    const int32_t bl = pd->bkx[L];
    const bool latlo = simplex_haslower(bl) && atbound(l, pd->blx[L]);
    const bool latup = simplex_hasupper(bl) && atbound(l, pd->bux[L]);
    // A free K has no bound to sit at, so it counts as inside even at zero.
    const bool kinside = pd->bkx[K] == SIMPLEX_BK_FR || !atbound(k, 0.0);
    // Entities: 0 K, 1 L, 2 rA, 3 rB.
    const bool inside[4] = {kinside, !latlo && !latup, !rowtight(rA), !rowtight(rB)};
    bool basic[4] = {false, false, false, false};
    // A split column is a multiple of L's kept part, so L replaces a basic one first. For s = 2,
    // beta = 3, K and L free, p = 4 basic and q = 0 nonbasic, K = 4, L = -0.5 and rB is tight: L,
    // K and rA become basic and rB gets its bound key.
    if (split > 0) basic[1] = true, --need;
    for (int32_t e : {0, 1, 2, 3})
      if (need > 0 && !basic[e] && inside[e]) basic[e] = true, --need;
    // When too few members are inside their bounds, some at a bound become basic too, so that the
    // count still comes out right.
    for (int32_t e : {0, 1, 2, 3})
      if (need > 0 && !basic[e]) basic[e] = true, --need;
    auto rowkey = [&](int32_t r, bool b, bool in) {
      if (b) return static_cast<int32_t>(SIMPLEX_SK_BS);
      if (in) return static_cast<int32_t>(SIMPLEX_SK_SB);
      return static_cast<int32_t>(pd->bkc[r] == SIMPLEX_BK_UP ? SIMPLEX_SK_UP : SIMPLEX_SK_LO);
    };
    pd->skx[K] = basic[0]   ? SIMPLEX_SK_BS
                 : inside[0] ? SIMPLEX_SK_SB
                             : SIMPLEX_SK_LO;
    pd->skx[L] = basic[1] ? SIMPLEX_SK_BS
                 : latlo  ? SIMPLEX_SK_LO
                 : latup  ? SIMPLEX_SK_UP
                          : SIMPLEX_SK_SB;
    pd->skc[rA] = rowkey(rA, basic[2], inside[2]);
    pd->skc[rB] = rowkey(rB, basic[3], inside[3]);
  }
  if (!ray) {
    // Duals: g = a_L'y over the kept rows; the split columns' reduced costs
    // cK + g/s and -cK + g/s carry twice the multipliers of p >= 0 (rA) and
    // of q <= 0 (rB).
    const double cK = farkas ? 0.0 : pd->cx[K];
    double g = 0.0;
    for (int64_t q = A->ptrb[L]; q < A->ptre[L]; ++q)
      if (pd->rowmap[A->sub[q]] >= 0) g += A->val[q] * pd->y[A->sub[q]];
    // Only a split column at 0 carries its row's multiplier; one at the
    // bound of L carries that bound's.
    const bool p0 = std::fabs(nxx[t]) <= 1e-9, q0 = std::fabs(nxx[t + 1]) <= 1e-9;
    double lA = 0.0, lB = 0.0;
    // Both rows are tight, so the multipliers solve lA + lB = cK and lA - lB = g / s. With cK = 1,
    // s = 2, g = 1 they are 0.75 and 0.25, and dK = dL = 0. A negative one is set to zero and the
    // rest shows up on L: g = -4 gives lA = 0, lB = 1, dL = 2.
    if (p0 && q0) {
      lA = 0.5 * (cK + g / s), lB = -0.5 * (-cK + g / s);
      if (lA < 0.0)
        lA = 0.0, lB = cK;
      else if (lB < 0.0)
        lB = 0.0, lA = cK;
    } else if (p0) {
      // Here q is nonzero, so rB is slack and gets no multiplier; rA takes all of cK, which makes
      // dK zero.
      lA = cK;
    } else if (q0) {
      lB = cK;
    }
    // aA and aB are +1 or -1 and restore each row's own sign: a positive lA on a row containing -K
    // gives a negative y, which goes to suc.
    const double yA = aA * lA, yB = aB * lB;
    pd->y[rA] = yA, pd->slc[rA] = pos(yA), pd->suc[rA] = neg(yA);
    pd->y[rB] = yB, pd->slc[rB] = pos(yB), pd->suc[rB] = neg(yB);
    // L has coefficient -aA s in rA and aB s in rB, hence the opposite signs of lA and lB in dL.
    const double dK = cK - lA - lB, dL = s * (lA - lB) - g;
    pd->slx[K] = pos(dK), pd->sux[K] = neg(dK);
    pd->slx[L] = pos(dL), pd->sux[L] = neg(dL);
  }
}

}  // namespace

void usimplex_pairrestore(sysenv *sys, mathenv * /*menv*/, simplex_info * /*info*/,
                          usimplex_pairdata *pd, int32_t *m, int32_t *n, bsimplex **basisobj,
                          spmat **A, spmat **At, int32_t **bkc, int32_t **skc, double **blc,
                          double **buc, int32_t **bkx, int32_t **skx, double **blx, double **bux,
                          double **cc, double **cx, double *cfix, double **rowwork1,
                          int32_t solsta, double **xc, double **xx, double **y, double **slc,
                          double **suc, double **slx, double **sux, double **rowwork2,
                          double **colwork, int32_t limit) {
  if (!pd->active) return;
  const int32_t m2 = *m, n2 = *n, M = pd->oldm, N = pd->oldn;
  sysenv_assert(sys, kSrc, __LINE__, n2 <= limit);
  const bool primal = solsta != SIMPLEX_SOL_PRIMCER, dual = solsta != SIMPLEX_SOL_DUALCER;
  for (int32_t i = 0; i < M; ++i) {
    const int32_t r = pd->rowmap[i];
    if (r < 0 || r >= m2) continue;
    if (primal) pd->skc[i] = (*skc)[r], pd->xc[i] = (*xc)[r];
    if (dual) pd->y[i] = (*y)[r], pd->slc[i] = (*slc)[r], pd->suc[i] = (*suc)[r];
  }
  // L's map entry is a valid index, that of p, so the range test alone would let p's value be
  // copied to L.
  std::vector<char> split(N, 0);
  for (int32_t p = 0; p < pd->npairs; ++p) split[pd->pairl[p]] = 1;
  for (int32_t j = 0; j < N; ++j) {
    const int32_t k = pd->colmap[j];
    if (k < 0 || k >= n2 || split[j]) continue;
    if (primal) pd->skx[j] = (*skx)[k], pd->xx[j] = (*xx)[k];
    if (dual) pd->slx[j] = (*slx)[k], pd->sux[j] = (*sux)[k];
  }
  // Must come after both copies, which fill the activities and duals it reads, and before the
  // frees, since it still uses the split columns' values and keys.
  for (int32_t p = 0; p < pd->npairs; ++p)
    rebuildpair(pd, p, pd->colmap[pd->pairl[p]], solsta, *xx, *skx);

  bsimplex_free(basisobj);
  spmat_free(At);
  spmat_free(A);
  // The matrix only wraps newptrb, newsub and newval, so they are freed here separately.
  freeall(sys, {*bkc, *skc, *bkx, *skx, *blc, *buc, *cc, *rowwork1, *xc, *y, *slc, *suc,
                *rowwork2, *blx, *bux, *cx, *xx, *slx, *sux, *colwork, pd->newptrb, pd->newsub,
                pd->newval});
  pd->newptrb = pd->newptre = nullptr;
  pd->newsub = nullptr;
  pd->newval = nullptr;
  *m = M, *n = N;
  *basisobj = pd->basisobj;
  *A = pd->A, *At = nullptr;
  *bkc = pd->bkc, *skc = pd->skc, *blc = pd->blc, *buc = pd->buc;
  *bkx = pd->bkx, *skx = pd->skx, *blx = pd->blx, *bux = pd->bux;
  *cc = pd->cc, *cx = pd->cx, *cfix = pd->cfix;
  *rowwork1 = pd->rowwork1, *xc = pd->xc, *xx = pd->xx, *y = pd->y, *slc = pd->slc;
  *suc = pd->suc, *slx = pd->slx, *sux = pd->sux, *rowwork2 = pd->rowwork2;
  *colwork = pd->colwork;
  pd->active = 0;
  freelists(sys, pd);
}
