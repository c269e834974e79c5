// Dual ratio test, its chooser, the ray check and the leaving check.
#include "simplex/dsimplexratio.h"

#include <cfloat>
#include <cmath>
#include <utility>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "simplex/simplex.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexratio.h"
#include "simplex/usimplexvec.h"

static const char *const kSrc = "src/simplex/dsimplexratio";

namespace {

constexpr int32_t kTimerSlacks = 0;
constexpr int32_t kTimerColumns = 1;

double rnd(simplex_info *info) { return usimplex_rand(&info->randstate); }

bool hasopposite(int32_t bk, bool dirA) {
  return dirA ? simplex_hasupper(bk) : simplex_haslower(bk);
}

// Calls f(j) for the entries of a half: its list when sparse, else all.
// Zero entries change no sum and offer no ratio: the callers skip them.
template <typename F>
void forhalf(const dsimplex_vec *v, int32_t len, F f) {
  if (v->nnz != len && static_cast<double>(v->nnz) < 0.3 * static_cast<double>(len)) {
    for (int32_t t = 0; t < v->nnz; ++t) f(v->idx[t]);
  } else {
    for (int32_t j = 0; j < len; ++j) f(j);
  }
}

// Calls f(j) for the positions of a packed list in ascending order.
template <typename F>
void forpacked(const dsimplex_nzlist &nz, F f) {
  // Locals: f's stores could otherwise alias the count and the split.
  const int32_t *const list = nz.list;
  const int32_t count = nz.count, split = nz.split;
#pragma GCC unroll 2
  for (int32_t t = split; t < count; ++t) f(list[t]);
#pragma GCC unroll 2
  for (int32_t t = 0; t < split; ++t) f(list[t]);
}

// forhalf over the nonzero entries only. A dense half is first packed into
// scratch (len ints) in ascending order without a branch: its zeros are
// scattered, so testing each one in the pass mispredicts about as often as
// not. The entries and their order are forhalf's. Without scratch the
// zeros are tested in the pass. A dense half whose nonzeros come packed
// (nz) is read from that list.
template <typename F>
void fornonzeros(const dsimplex_vec *v, int32_t len, int32_t *scratch, const dsimplex_nzlist *nz,
                 F f) {
  const bool sparse =
      v->nnz != len && static_cast<double>(v->nnz) < 0.3 * static_cast<double>(len);
  if (!sparse && nz && nz->list) {
    forpacked(*nz, f);
    return;
  }
  if (!scratch || sparse) {
    forhalf(v, len, [&](int32_t j) {
      if (v->val[j] != 0.0) f(j);
    });
    return;
  }
  const int32_t c = usimplex_packnonzeros(v->val, 0, len, scratch);
  for (int32_t t = 0; t < c; ++t) f(scratch[t]);
}

inline double minof(double x, double y) { return usimplex_fminof(x, y); }
inline double maxof(double x, double y) { return usimplex_fmaxof(x, y); }

// The state's scalars the candidate test updates, held in registers through
// a pass instead of going through the state for each candidate.
struct Hot {
  double C, E, D, acc, bound;
  int32_t nreg, nflip, argmin;
  bool stopped;
};

// One pass over a half; base is 0 for the logicals and m for the
// structurals, sign -1 turns rho into the logicals' pivot-row entries.
// The sums run in locals during the pass (load before, store after), so
// that they stay in registers instead of going through the state. Only
// the row activity and the logicals' sum of squares (|rho|^2, the leaving
// row's weight) are ever read: nothing else is summed. sqout is null for
// the structurals.
struct Pass {
  sysenv *sys;
  simplex_info *info;
  const dsimplex_ratiotol *tol;
  dsimplex_candlist *cl;
  dsimplex_ratiostate *rs;
  double thresh;
  double U;
  bool flipon, allcand;
  double *sqout;
  double r = 0.0, sq = 0.0;
  // The list's room and arrays, read once: the stores into the list and
  // the state could otherwise alias them.
  const int32_t cap = cl->cap;
  int32_t *const cidx = cl->idx;
  double *const ch = cl->h, *const ct = cl->t, *const cL = cl->L;

  void load() { r = rs->r, sq = sqout ? *sqout : 0.0; }
  void store() const {
    rs->r = r;
    if (sqout) *sqout = sq;
  }

  // S is the state itself or a local copy of its scalars (Hot).
  template <typename S>
  void pushregular(S &st, int32_t k, double h, double t) {
    sysenv_assert(sys, kSrc, __LINE__, st.nreg + st.nflip < cap);
    const int32_t p = st.nreg++;
    cidx[p] = k, ch[p] = h, ct[p] = t, cL[p] = 0.0;
  }
  template <typename S>
  void pushflip(S &st, int32_t k, double h, double t, double L) {
    sysenv_assert(sys, kSrc, __LINE__, st.nreg + st.nflip < cap);
    const int32_t p = cap - 1 - st.nflip++;
    cidx[p] = k, ch[p] = h, ct[p] = t, cL[p] = L;
  }

  // The best and second candidate (lower scores win); bound is rs->bound
  // as it stands.
  void select(int32_t k, double a, double t, double bound) {
    const double y = (10.0 * rnd(info) + 0.5) * a;
    if (rs->Y > y || (rs->X < U && a > rs->X) || rs->N > bound) {
      rs->R = rs->Q, rs->W = rs->Y, rs->V = rs->X, rs->B = rs->N;
      rs->Q = k, rs->Y = y, rs->X = a, rs->N = t;
      return;
    }
    const double y2 = (10.0 * rnd(info) + 0.5) * a;
    if (rs->W > y2 || (rs->V < U && a > rs->V) || rs->B > bound) {
      rs->R = k, rs->W = y2, rs->V = a, rs->B = t;
    }
  }

  // The relaxed ratio h and the plain one t of an entry that may enter
  // (dirA: a > 0); false when t lies past the least relaxed ratio C.
  static bool ratios(double a, double d, bool dirA, double th, double C, double *h,
                     double *t) {
    *h = dirA ? (d + th) / a : (d - th) / a;
    if (*h < 0.0) {
      *h = 0.0, *t = 0.0;
      return true;
    }
    *t = d / a;
    if (!(*t >= 0.0)) *t = 0.0;  // NaN or negative
    return !(*t > maxof(1e-18, C));
  }

  // An entry of the dual-feasible state: the sums, and the candidate test
  // for the entries whose sign lets them enter.
  [[gnu::always_inline]] inline void feasible(int32_t k, double a, int32_t sk, int32_t bk,
                                              double l, double u, double x, double d) {
    sq += a * a;
    if (sk != SIMPLEX_SK_BS) r -= a * x;
    if (std::fabs(a) <= tol->tolpiv) return;
    bool dirA;
    if ((sk == SIMPLEX_SK_SB || sk == SIMPLEX_SK_LO) && a >= tol->tolpiv)
      dirA = true;
    else if ((sk == SIMPLEX_SK_SB || sk == SIMPLEX_SK_UP) && a <= -tol->tolpiv)
      dirA = false;
    else
      return;
    double h, t;
    if (!ratios(a, d, dirA, tol->tolh, rs->C, &h, &t)) return;
    candidate(*rs, k, a, sk, bk, l, u, dirA, h, t);
  }

  // The dual-feasible pass over the nonzeros of a half (base 0 with Neg for
  // the logicals, which alone sum squares), in two stages through list (len
  // ints): the sums over every entry while the entries whose sign lets them
  // enter are gathered without a branch (that sign against the key is close
  // to random, so a branch on it mispredicts often), then feasible's
  // candidate test over those. The sums, candidates and their order are feasible's. The
  // logicals' nonzeros may come packed (nz), when rho is dense.
  // Inlined: each instance has one caller, whose registers it shares.
  template <bool Neg>
  [[gnu::always_inline]] inline void feasiblehalf(int32_t base, const dsimplex_vec *v,
                                                  int32_t len, const dsimplex_half *hf,
                                                  int32_t *list,
                                                  const dsimplex_nzlist *nz = nullptr) {
    const double *val = v->val;
    const int32_t *skv = hf->sk;
    const double *xv = hf->x;
    // An entry may enter when |a| > piv and its key allows a's sign: a > 0
    // for the superbasic and lower keys, a < 0 for the superbasic and upper
    // ones. Per key, a > above[sk] or a < below[sk] tells the same (the
    // others get infinite ones); with piv taken as 0 when negative, either
    // test also tells the sign. NaN passes neither.
    const double piv = !(tol->tolpiv <= 0.0) ? tol->tolpiv : 0.0;
    double above[8], below[8];
    for (int32_t k = 0; k < 8; ++k) above[k] = HUGE_VAL, below[k] = -HUGE_VAL;
    above[SIMPLEX_SK_SB] = above[SIMPLEX_SK_LO] = piv;
    below[SIMPLEX_SK_SB] = below[SIMPLEX_SK_UP] = -piv;
    double lr = r, lsq = sq;
    int64_t w = 0;
    auto sums = [&](int32_t j) {
      const double a = Neg ? -val[j] : val[j];
      const int32_t sk = skv[j];
      if constexpr (Neg) lsq += a * a;
      if (sk != SIMPLEX_SK_BS) lr -= a * xv[j];
      const uint32_t key = static_cast<uint32_t>(sk) & 7u;
      list[w] = j;
      w += static_cast<uint32_t>((a > above[key]) | (a < below[key]));
    };
    const int32_t nnz = v->nnz;
    if (nnz != len && static_cast<double>(nnz) < 0.3 * static_cast<double>(len)) {
      const int32_t *idx = v->idx;
      for (int32_t t = 0; t < nnz; ++t) {
        const int32_t j = idx[t];
        if (val[j] != 0.0) sums(j);
      }
    } else if (Neg && nz && nz->list) {
      forpacked(*nz, sums);
    } else {
      // Packed in place: the gathered list never overtakes the packed one.
      const int32_t c = usimplex_packnonzeros(val, 0, len, list);
#pragma GCC unroll 2
      for (int32_t t = 0; t < c; ++t) sums(list[t]);
    }
    r = lr, sq = lsq;
    const double th = tol->tolh;
    Hot hot{rs->C, rs->E, rs->D, rs->acc, rs->bound, rs->nreg, rs->nflip, rs->argmin, rs->stopped};
    // An entry whose plain ratio lies past max(1e-18, C) for certain is
    // passed over without the two divisions: with K that bound raised by
    // 2^-40, (d - K a) a > 0 means d/a > K (1 - 2^-53), so the rounded
    // ratio exceeds the bound, and d has a's sign, so the relaxed ratio is
    // not negative (th >= 0): ratios would say no. A rounding of the test
    // only makes it say no less often. Where a tiny pivot tolerance would
    // let K a underflow, or th is negative, K is infinite and nothing is
    // passed over.
    const bool screen = piv >= 1e-200 && th >= 0.0;
    double Ck = hot.C;
    auto screenbound = [&] { return screen ? maxof(1e-18, Ck) * (1.0 + 0x1p-40) : HUGE_VAL; };
    double K = screenbound();
    for (int64_t p = 0; p < w; ++p) {
      const int32_t j = list[p];
      const double a = Neg ? -val[j] : val[j];
      const double d = hf->d[j];
      if ((d - K * a) * a > 0.0) continue;
      const bool dirA = a > 0.0;
      double h, t;
      if (!ratios(a, d, dirA, th, hot.C, &h, &t)) continue;
      candidate(hot, base + j, a, skv[j], hf->bk[j], hf->bl[j], hf->bu[j], dirA, h, t);
      if (hot.C != Ck) Ck = hot.C, K = screenbound();
    }
    rs->C = hot.C, rs->E = hot.E, rs->D = hot.D, rs->acc = hot.acc, rs->bound = hot.bound;
    rs->nreg = hot.nreg, rs->nflip = hot.nflip, rs->argmin = hot.argmin;
    rs->stopped = hot.stopped;
  }

  // An entry within the bound of the ratios so far: a regular or flip
  // candidate, and the best and second by size.
  template <typename S>
  [[gnu::always_inline]] inline void candidate(S &st, int32_t k, double a, int32_t sk,
                                               int32_t bk, double l, double u, bool dirA,
                                               double h, double t) {
    const bool flip = flipon && !st.stopped && hasopposite(bk, dirA) && sk != SIMPLEX_SK_SB &&
                      (st.acc <= tol->delta || h <= thresh);
    if (!flip) {
      pushregular(st, k, h, t);
      if (st.C > h) st.argmin = k;
      st.C = minof(st.C, h);
    } else {
      const double L = (u - l) * std::fabs(a);
      pushflip(st, k, h, t, L);
      st.E = minof(st.E, h);
      if (t < 1e-7 && L > tol->delta - tol->told) {
        st.stopped = true;
        st.C = minof(st.C, st.E);
        st.D = DBL_MAX;
      }
      if (h <= thresh) st.acc += L;
      st.D = maxof(st.D, h);
    }
    st.bound = minof(st.E, st.C);
    if (t <= st.bound) select(k, std::fabs(a), t, st.bound);
  }

  // An entry of the dual-infeasible state.
  void infeasible(int32_t k, double a, int32_t sk, int32_t bk, double d, int32_t mark) {
    if (sqout) sq += a * a;
    if (mark == 2)
      r += a;
    else if (mark == 1)
      r -= a;
    if (!allcand && (bk == SIMPLEX_BK_FX || bk == SIMPLEX_BK_RA)) return;
    const double piv = tol->tolpiv, th = tol->tolh;
    double h, t, L = std::fabs(a);
    bool first = false;
    if (sk == SIMPLEX_SK_SB) {
      if (mark == 0 && std::fabs(a) >= piv) {
        h = t = 0.0, first = true;
      } else if ((mark == 2 && a >= piv) || (mark == 1 && a <= -piv)) {
        t = maxof(0.0, d / a), h = t, L = 2.0 * std::fabs(a);
      } else {
        return;
      }
    } else if (sk == SIMPLEX_SK_LO) {
      if (mark == 0 && a >= piv) {
        h = (d + th) / a;
        if (d <= 0.0) h = maxof(0.0, h);
        t = d <= 0.0 ? 0.0 : d / a;
      } else if (mark != 0 && a <= -piv) {
        h = (d - th) / a, t = d / a;
      } else {
        return;
      }
    } else if (sk == SIMPLEX_SK_UP) {
      if (mark == 0 && a <= -piv) {
        h = d >= 0.0 ? maxof(0.0, (d - th) / a) : (d - th) / a;
        t = d >= 0.0 ? 0.0 : d / a;
      } else if (mark != 0 && a >= piv) {
        h = (d + th) / a, t = d / a;
      } else {
        return;
      }
    } else {
      return;
    }
    rs->E = minof(rs->E, h);
    rs->D = maxof(rs->D, h);
    if (!allcand || first)
      pushflip(*rs, k, h, t, L);
    else if (t <= rs->E)
      pushflip(*rs, k, h, t, 0.0);
  }
};

void zeroaccumulators(dsimplex_ratiostate *rs, int32_t none) {
  rs->nreg = rs->nflip = 0;
  rs->argmin = none;
  rs->C = DBL_MAX;
  rs->Q = rs->R = none;
  rs->N = rs->B = DBL_MAX;
  rs->X = rs->Y = rs->V = rs->W = 0.0;
  rs->E = DBL_MAX;
  rs->D = 0.0;
  rs->bound = DBL_MAX;
  rs->stopped = false;
  rs->sqslack = 0.0;
}

double pivotmag(int32_t m, int32_t k, const dsimplex_vec *rho, const dsimplex_vec *alpha) {
  return k < m ? std::fabs(rho->val[k]) : std::fabs(alpha->val[k - m]);
}

bool rejected3(double a, double g) {
  return (a < 1e-4 && g > 5.0) || (a < 1e-3 && g > 10.0) || (a < 1.0 && g > 50.0) ||
         (a < 10.0 && g > 1000.0);
}
bool rejected0(double a, double g) {
  return (a < 0.001 && g > 3.0) || (a < 0.01 && g > 5.0) || (a < 1.0 && g > 50.0) ||
         (a < 10.0 && g > 1000.0) || (a < 100.0 && g > 5.0);
}

void swapcand(dsimplex_candlist *cl, int32_t a, int32_t b) {
  if (a == b) return;
  std::swap(cl->idx[a], cl->idx[b]);
  std::swap(cl->h[a], cl->h[b]);
  std::swap(cl->t[a], cl->t[b]);
  std::swap(cl->L[a], cl->L[b]);
}

}  // namespace

void minratio_slacks(sysenv *sys, const simplex_param *param, simplex_info *info, int32_t m,
                     int32_t n, const dsimplex_ratiotol *tol, const dsimplex_half *slacks,
                     int32_t solsta, const dsimplex_vec *rho, double prevstep, int32_t flipon,
                     int32_t allcand, int32_t fixedon, const double *fixedact,
                     dsimplex_candlist *cl, dsimplex_ratiostate *rs, int32_t *scratch,
                     const dsimplex_nzlist *rhonz) {
  double start = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &start);
  if (solsta != SIMPLEX_SOL_DFEAS && solsta != SIMPLEX_SOL_UNKNOWN)
    sysenv_fatal(sys, kSrc, __LINE__, "Unknown solsta in minratio\n");
  zeroaccumulators(rs, m + n);
  rs->acc = tol->tolp;
  const double K = info->kindcount[info->curkind].setbacks;
  Pass ps{sys, info, tol, cl, rs, std::fmax(10.0 * prevstep, 1e-5), K == 0 ? 0.1 : 10.0 * K,
          flipon != 0, allcand != 0, &rs->sqslack};
  if (solsta == SIMPLEX_SOL_DFEAS) {
    if (fixedon) rs->r -= usimplex_sparsedot(rho->idx, rho->mark, rho->val, &rho->nnz, m, fixedact);
    ps.load();
    if (scratch) {
      ps.feasiblehalf<true>(0, rho, m, slacks, scratch, rhonz);
    } else {
      fornonzeros(rho, m, nullptr, rhonz, [&](int32_t i) {
        ps.feasible(i, -rho->val[i], slacks->sk[i], slacks->bk[i], slacks->bl[i], slacks->bu[i],
                    slacks->x[i], slacks->d[i]);
      });
    }
    ps.store();
  } else {
    rs->r = 0.0;
    ps.load();
    fornonzeros(rho, m, scratch, rhonz, [&](int32_t i) {
      ps.infeasible(i, -rho->val[i], slacks->sk[i], slacks->bk[i], slacks->d[i],
                    slacks->dualmark[i]);
    });
    ps.store();
  }
  usimplex_timerstart(sys, param, info, info->curkind, kTimerSlacks, &start);
}

void minratio_pick(simplex_info *info, int32_t m, int32_t n, const int32_t *idx, const double *t,
                   int32_t count, double bound, const dsimplex_vec *rho,
                   const dsimplex_vec *alpha, const spmat *A, int32_t *entering, double *step) {
  *entering = m + n;
  int32_t chosen = -1;
  if (count <= 0) return;
  int32_t startp = static_cast<int32_t>(count * rnd(info));
  if (startp < 0) startp = 0;
  if (startp > count - 1) startp = count - 1;
  const bool forward = rnd(info) < 0.5;
  bound = std::fmax(bound, 1e-18);
  int32_t ka = -1, kb = -1;
  double aa = 0.0, ab = 0.0, lena = m;
  for (int32_t v = 0; v < count; ++v) {
    int32_t p = forward ? startp + v : startp - v;
    if (p >= count) p -= count;
    if (p < 0) p += count;
    if (!(t[p] <= bound)) continue;
    const int32_t k = idx[p];
    const double len = k < m ? 1.0 : static_cast<double>(A->ptre[k - m] - A->ptrb[k - m]);
    const double a = pivotmag(m, k, rho, alpha);
    const double score = 0.2 * len / lena + 0.8 * aa / a;
    const double r = rnd(info);
    if (!(ka >= 0 && (1.0 + 10.0 * r) * score >= 5.0)) ka = p, aa = a, lena = len;
    if (kb < 0 || a > ab) kb = p, ab = a;
  }
  if (ka < 0) return;
  const double q = ab / aa;
  if (q > 2.0)
    chosen = kb;
  else if (q <= 1.1)
    chosen = ka;
  else
    chosen = aa >= 0.001 ? ka : kb;
  *entering = idx[chosen];
  *step = std::fmax(t[chosen], 0.0);
}

namespace {

// The long-step walk over the flip list, from its top position.
struct Walk {
  int32_t nb = 0;      // groups
  int32_t passed = 0;  // members of the passed groups
  double step = DBL_MAX;
  double G = 0.0;
  double slope = 0.0;
  int32_t *bstart = nullptr, *bend = nullptr;
};

Walk walk(sysenv *sys, simplex_info *info, int32_t m, int32_t n, dsimplex_candlist *cl,
          int32_t top, int32_t count, double slope, double tolp, double E, double cap,
          double ratiomax, const dsimplex_vec *rho, const dsimplex_vec *alpha, int32_t *work) {
  Walk w;
  w.bstart = work;
  w.bend = work + n + 1;
  w.slope = slope;
  w.step = cap;
  // The walk reads the logicals' pivots as |rho| and the structurals' as
  // |alpha|; the exact ratio is the breakpoint, the Harris ratio its relaxed
  // form.
  usimplex_dualratiotest(sys, info, m, 0, count, cl->t + top, tolp, 0.001, E, 0.0, ratiomax,
                         cl->h + top, rho->val, alpha->val, cl->idx + top, cl->L + top,
                         &w.slope, &w.G, &w.step, &w.passed, &w.nb, w.bstart, w.bend);
  (void)n;
  return w;
}

}  // namespace

void minratio_columns(sysenv *sys, const simplex_param *param, simplex_info *info,
                      const spmat *A, int32_t m, int32_t n, const dsimplex_ratiotol *tol,
                      const dsimplex_half *cols, const dsimplex_half *slacks, int32_t solsta,
                      const dsimplex_vec *rho, const dsimplex_vec *alpha, int32_t leaving,
                      int32_t leaonlow, int32_t flipon, int32_t allcand, dsimplex_candlist *cl,
                      dsimplex_ratiostate *rs, int32_t *walkwork, int32_t *entering,
                      double *step, int32_t *nflip, int32_t *top) {
  double start = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &start);
  if (solsta != SIMPLEX_SOL_DFEAS && solsta != SIMPLEX_SOL_UNKNOWN)
    sysenv_fatal(sys, kSrc, __LINE__, "Unknown solsta in minratio\n");
  const int32_t none = m + n;
  const double prevstep = *step;
  const double K = info->kindcount[info->curkind].setbacks;
  const double U = K == 0 ? 0.1 : 10.0 * K;
  Pass ps{sys, info, tol, cl, rs, std::fmax(10.0 * prevstep, 1e-5), U, flipon != 0,
          allcand != 0, nullptr};
  *entering = none;
  *nflip = 0;
  auto finish = [&]() {
    *top = cl->cap - rs->nflip;
    usimplex_timerstart(sys, param, info, info->curkind, kTimerColumns, &start);
  };
  auto mag = [&](int32_t k) { return pivotmag(m, k, rho, alpha); };
  auto bounds = [&](int32_t k, int32_t *bk, double *l, double *u) {
    const dsimplex_half *h = k < m ? slacks : cols;
    const int32_t i = k < m ? k : k - m;
    *bk = h->bk[i], *l = h->bl[i], *u = h->bu[i];
  };

  if (solsta == SIMPLEX_SOL_DFEAS) {
    rs->Y = (10.0 * rnd(info) + 0.5) * (rs->Q != none ? mag(rs->Q) : 0.0);
    rs->X = rs->Q != none ? mag(rs->Q) : 0.0;
    rs->W = (10.0 * rnd(info) + 0.5) * (rs->R != none ? mag(rs->R) : 0.0);
    rs->V = rs->R != none ? mag(rs->R) : 0.0;
    if (rs->nflip != 0 && rs->D == DBL_MAX) rs->stopped = true;
    ps.load();
    // The walk's work array is free until the walk.
    ps.feasiblehalf<false>(m, alpha, n, cols, walkwork);
    ps.store();
    // The slope of the leaving row.
    int32_t bkv;
    double lv, uv;
    bounds(leaving, &bkv, &lv, &uv);
    const double r0 = rs->r;
    double dprime;
    if (leaonlow) {
      rs->r = -rs->r;
      dprime = std::fabs(lv - (-r0));
    } else {
      dprime = std::fabs(r0 - uv);
    }
    const double slope = std::fmax(dprime, tol->tolp);
    const int32_t regtop = 0, fliptop = cl->cap - rs->nflip;
    bool acceptable = false;
    if (rs->Q != none) {
      acceptable = rs->N <= std::fmin(rs->E, rs->C) &&
                   (rs->X >= U || rs->R == none || rs->B > rs->C);
      int32_t bkq;
      double lq, uq;
      bounds(rs->Q, &bkq, &lq, &uq);
      if (acceptable && (bkq == SIMPLEX_BK_FX || bkq == SIMPLEX_BK_RA))
        acceptable = (uq - lq) > slope - tol->tolp;
    }
    auto pickreg = [&](double bound, int32_t *e, double *st) {
      minratio_pick(info, m, n, cl->idx + regtop, cl->t + regtop, rs->nreg, bound, rho, alpha, A,
                    e, st);
    };
    if (rs->nflip == 0 || rs->stopped) {
      if (acceptable) {
        *entering = rs->Q, *step = rs->N;
      } else if (rs->nflip == 0 || rs->E > rs->C) {
        *step = DBL_MAX;
        pickreg(rs->C, entering, step);
      } else {
        const double bound = std::fmin(rs->E, rs->C);
        int32_t ef = none, er = none;
        double sf = DBL_MAX, sr = DBL_MAX;
        minratio_pick(info, m, n, cl->idx + fliptop, cl->t + fliptop, rs->nflip, bound, rho,
                      alpha, A, &ef, &sf);
        if (rs->nreg > 0) pickreg(bound, &er, &sr);
        if (ef != none && er != none) {
          const double r1 = rnd(info), r2 = rnd(info);
          if ((1.0 + 20.0 * r1) * mag(ef) > (1.0 + 20.0 * r2) * mag(er))
            *entering = ef, *step = sf;
          else
            *entering = er, *step = sr;
        } else if (ef != none) {
          *entering = ef, *step = sf;
        } else if (er != none) {
          *entering = er, *step = sr;
        } else {
          *step = DBL_MAX;
        }
      }
      finish();
      return;
    }
    // The bound-flipping walk.
    *step = DBL_MAX;
    int32_t chosen = none;
    double chosenstep = DBL_MAX;
    double walkstep = DBL_MAX;
    if (!(rs->nreg > 0 && rs->C < rs->E)) {
      Walk w = walk(sys, info, m, n, cl, fliptop, rs->nflip, slope, tol->tolp, rs->E, prevstep,
                    rs->nreg > 0 ? rs->C : DBL_MAX, rho, alpha, walkwork);
      walkstep = w.step;
      if (w.nb > 0 && w.step != DBL_MAX) {
        const int32_t last = fliptop + w.bstart[w.nb - 1];
        chosen = cl->idx[last];
        chosenstep = cl->t[last];
        int32_t nf = w.passed;
        if (rejected3(mag(chosen), w.G / mag(chosen))) {
          if (w.nb >= 2) {
            const int32_t prev = fliptop + w.bstart[w.nb - 2];
            const int32_t pk = cl->idx[prev];
            if (!rejected3(mag(pk), w.G / mag(pk))) {
              chosen = pk;
              chosenstep = cl->t[prev];
              // The previous group leaves the flip set; its members below
              // the new step, other than the chosen one, come back.
              const int32_t gb = fliptop + w.bstart[w.nb - 2], ge = fliptop + w.bend[w.nb - 2];
              int32_t keep = gb;
              for (int32_t p = gb; p < ge; ++p) {
                if (cl->idx[p] != chosen && cl->t[p] < chosenstep) {
                  swapcand(cl, keep, p);
                  ++keep;
                }
              }
              nf = keep - fliptop;
            }
          }
        } else if (param->flipmode == 0 || param->flipmode == 1) {
          const bool mode0 = param->flipmode == 0;
          const int32_t gb = fliptop + w.bstart[w.nb - 1], ge = fliptop + w.bend[w.nb - 1];
          double rem = w.slope;
          const double ca = mag(chosen);
          bool stands = mode0 ? cl->L[gb] >= rem - tol->tolp
                              : usimplex_nearfloor(rem / ca, tol->tolp);
          if (!stands) {
            // Scan the last group in random cyclic order; the members met
            // before a new choice are flipped, marked by a negative slope
            // change (signbit, also for 0) until the group is reordered.
            const int32_t p0 = gb + static_cast<int32_t>((ge - gb) * rnd(info));
            int32_t newchoice = -1;
            for (int32_t v = 0; v < ge - gb && newchoice < 0; ++v) {
              int32_t p = p0 + v;
              if (p >= ge) p -= ge - gb;
              const int32_t k = cl->idx[p];
              const double a = mag(k), L = cl->L[p];
              if (mode0) {
                if (!rejected3(a, w.G / a) && L >= rem - tol->tolp) {
                  newchoice = p;
                } else if (rem - L > -tol->tolp) {
                  cl->L[p] = -L;
                  rem -= L;
                }
              } else {
                if (!rejected3(a, w.G / a) && usimplex_nearfloor(rem / a, tol->tolp)) {
                  newchoice = p;
                } else if (!usimplex_nearfloor(rem, tol->tolp) &&
                           usimplex_nearfloor(rem - L, tol->tolp)) {
                  cl->L[p] = -L;
                  rem -= L;
                }
              }
            }
            if (newchoice >= 0) {
              chosen = cl->idx[newchoice];
              chosenstep = cl->t[newchoice];
            } else if (std::signbit(cl->L[gb])) {
              cl->L[gb] = -cl->L[gb];  // the walk's winner stays chosen: not flipped
            }
            // The flipped members move to the front of the group.
            int32_t keep = gb;
            for (int32_t p = gb; p < ge; ++p) {
              if (std::signbit(cl->L[p])) {
                cl->L[p] = -cl->L[p];
                swapcand(cl, keep, p);
                ++keep;
              }
            }
            nf += keep - gb;
          }
        }
        *nflip = nf;
      } else {
        // Every breakpoint passed: all of them flip, and the regular
        // candidates decide the step (the caller keeps the flips below it).
        *nflip = w.passed;
      }
    }
    // Comparison with the regular candidates.
    if (rs->nreg > 0 && !(chosen != none && rs->C < chosenstep)) {
      int32_t ep = none;
      double sp = DBL_MAX;
      pickreg(chosen == none ? rs->C : std::fmin(rs->C, walkstep), &ep, &sp);
      if (ep != none) {
        if (chosen == none) {
          chosen = ep, chosenstep = sp;
        } else {
          const double r1 = rnd(info), r2 = rnd(info);
          if (!((1.0 + r1) * mag(chosen) > (1.0 + r2) * mag(ep))) chosen = ep, chosenstep = sp;
        }
      }
    }
    *entering = chosen;
    *step = chosen == none ? DBL_MAX : chosenstep;
    finish();
    return;
  }

  // Dual-infeasible state: breakpoints of the sum of dual infeasibilities.
  ps.load();
  fornonzeros(alpha, n, walkwork, nullptr, [&](int32_t j) {
    ps.infeasible(m + j, alpha->val[j], cols->sk[j], cols->bk[j], cols->d[j],
                  cols->dualmark[j]);
  });
  ps.store();
  if (leaonlow) rs->r = -rs->r;
  const int32_t fliptop = cl->cap - rs->nflip;
  *step = DBL_MAX;
  if (rs->nflip == 0) {
    finish();
    return;
  }
  if (allcand) {
    sysenv_assert(sys, kSrc, __LINE__, rs->nreg == 0);
    minratio_pick(info, m, n, cl->idx + fliptop, cl->t + fliptop, rs->nflip, rs->E, rho, alpha,
                  A, entering, step);
    finish();
    return;
  }
  Walk w = walk(sys, info, m, n, cl, fliptop, rs->nflip, std::fabs(rs->r), tol->tolp, rs->E,
                prevstep, rs->D, rho, alpha, walkwork);
  if (w.nb > 0) {
    bool ok = false;
    if (w.step != DBL_MAX) {
      const int32_t last = fliptop + w.bstart[w.nb - 1];
      *entering = cl->idx[last];
      *step = cl->t[last];
      ok = !rejected0(mag(*entering), w.G / mag(*entering));
    }
    if (!ok && w.passed > 0) {
      for (int32_t g = w.nb - 1; g >= 0; --g) {
        const int32_t p = fliptop + w.bstart[g];
        const int32_t k = cl->idx[p];
        if (!rejected0(mag(k), w.G / mag(k))) {
          *entering = k;
          *step = cl->t[p];
          break;
        }
      }
    }
  }
  *nflip = 0;
  finish();
}

int32_t dsimplex_checkray(int32_t m, int32_t n, const spmat *A, const dsimplex_half *slacks,
                          const dsimplex_half *cols, const int32_t *basis,
                          const dsimplex_vec *rho, const dsimplex_vec *alpha, double told,
                          int32_t sign, int32_t r, int32_t fixedon, double *sumout) {
  const double T = 10.0 * told;
  const int32_t leaving = basis[r];
  double sum = 0.0;
  bool violated = false;
  // One variable with ray component v.
  auto visit = [&](int32_t sk, int32_t bk, double l, double u, double v) {
    if (violated) return;
    if (bk == SIMPLEX_BK_FX) {
      sum += v * l;
      return;
    }
    switch (sk) {
      case SIMPLEX_SK_BS:
        if (bk == SIMPLEX_BK_LO) {
          if (v < -T) violated = true;
          else if (v > T) sum += v * l;
        } else if (bk == SIMPLEX_BK_UP) {
          if (v > T) violated = true;
          else if (v < -T) sum += v * u;
        } else if (bk == SIMPLEX_BK_RA) {
          if (v > T) sum += v * l;
          else if (v < -T) sum += v * u;
        } else if (bk == SIMPLEX_BK_FR) {
          if (std::fabs(v) > T) violated = true;
        }
        break;
      case SIMPLEX_SK_SB:
        if (std::fabs(v) > T) violated = true;
        break;
      case SIMPLEX_SK_LO:
        if (v < -T) violated = true;
        else sum += v * l;
        break;
      case SIMPLEX_SK_UP:
        if (v > T) violated = true;
        else sum += v * u;
        break;
      default:
        break;
    }
  };
  auto slack = [&](int32_t i) {
    const double v = i == leaving ? sign : rho->val[i];
    visit(slacks->sk[i], slacks->bk[i], slacks->bl[i], slacks->bu[i], v);
  };
  if (rho->nnz == m) {
    for (int32_t i = 0; i < m; ++i) slack(i);
  } else {
    for (int32_t t = 0; t < rho->nnz; ++t) slack(rho->idx[t]);
  }
  bool leavingseen = leaving < m;
  auto col = [&](int32_t j) {
    const bool isleaving = m + j == leaving;
    if (isleaving) leavingseen = true;
    const double v = isleaving ? sign : -alpha->val[j];
    visit(cols->sk[j], cols->bk[j], cols->bl[j], cols->bu[j], v);
  };
  if (alpha->nnz != n && static_cast<double>(alpha->nnz) < 0.3 * static_cast<double>(n)) {
    for (int32_t t = 0; t < alpha->nnz; ++t) col(alpha->idx[t]);
  } else {
    for (int32_t j = 0; j < n; ++j) col(j);
  }
  // The pivot row need not list a structural leaving variable.
  if (!leavingseen) col(leaving - m);
  if (sumout) *sumout = 0.0;
  if (violated) return 2;
  if (fixedon) {
    for (int32_t j = 0; j < n; ++j)
      if (cols->sk[j] == SIMPLEX_SK_FX && m + j != leaving)
        sum -= spmat_dotvec(A, j, rho->val) * cols->bl[j];
  }
  if (sumout) *sumout = sum;
  return sum > 0.0 ? 0 : 2;
}

void dsimplex_checkleaving(int32_t m, int32_t n, int32_t solsta, const double *dc,
                           const double *dx, const int32_t *basis, double told,
                           int32_t leaonlow, int32_t r, int32_t *entering, double *step,
                           double *thetad, int32_t *basischange, int32_t check) {
  const int32_t v = basis[r];
  const double dv = v < m ? dc[v] : dx[v - m];
  const int32_t none = m + n;
  *basischange = 1;
  bool cancel = false;
  if (solsta == SIMPLEX_SOL_DFEAS || check) {
    if (check || solsta != SIMPLEX_SOL_DFEAS) {
      if (*entering == none)
        cancel = true;
      else if (check && std::fabs(dv) <= *step && (leaonlow ? dv <= told : dv >= -told))
        cancel = true;
    }
  } else if (*entering == none) {
    cancel = true;  // state 0 without the check
  }
  if (cancel) {
    *basischange = 0;
    *step = std::fabs(dv);
    *entering = none;
    *thetad = 0.0;
    return;
  }
  *thetad = leaonlow ? dv + *step : dv - *step;
}
