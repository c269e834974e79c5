// Sparse triangular solves of the LU: reach by depth-first search, then the
// numeric phase over the reach in topological order, or a plain sweep when the
// search grows too expensive.
#include "lu/lugslv.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "lu/ludat.h"

static const char *const kSrc = "src/lu/lugslv";

namespace {

const bool kAvx2 = sysenv_hasavx2();

[[gnu::target("avx2")]] void zeroavx2(int32_t n, int32_t *mark) {
  const __m256i z = _mm256_setzero_si256();
  int32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i *const p = reinterpret_cast<__m256i *>(mark + i);
    _mm256_storeu_si256(p, z);
    _mm256_storeu_si256(p + 1, z);
    _mm256_storeu_si256(p + 2, z);
    _mm256_storeu_si256(p + 3, z);
  }
  for (; i + 8 <= n; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i *>(mark + i), z);
  for (; i < n; ++i) mark[i] = 0;
}

// Clock readings for the two phases, taken only when timing is on.
struct Clock {
  sysenv *sys;
  bool on;
  double t = 0.0;
  Clock(sysenv *s, int32_t timing) : sys(s), on(timing != 0) {
    if (on) sysenv_gettime(sys, &t);
  }
  // Seconds since the last reading; the reading moves on.
  double lap() {
    if (!on) return 0.0;
    double now = 0.0, d = 0.0;
    sysenv_gettime(sys, &now);
    sysenv_elapsed(sys, &d, &now, &t);
    t = now;
    return d;
  }
};

// True where *p is +0.0 only (-0.0 and NaN go the general way). Read as
// an integer from memory, the test is one compare with the place, before
// the value is loaded for the nodes that pass.
inline bool iszerobits(const double *p) {
  uint64_t b;
  std::memcpy(&b, p, sizeof b);
  return b == 0;
}

// *a += b as one add to memory: a count that a loop keeps there leaves its
// register to the loop's pointers, at no further instruction.
inline void addinmemory(uint64_t *a, uint64_t b) {
#if defined(__x86_64__)
  __asm__("addq %1, %0" : "+m"(*a) : "r"(b));
#else
  *a += b;
#endif
}

// The density rule over the nodes that hold entries.
inline int nodeform(const lugslv_factor &f, int32_t n) {
  return lugslv_nodeform(f.nnz, f.filled > 0 ? f.filled : n);
}

// After an abandoned search the marked nodes are the finished ones (topo)
// and those on the stack; a short list is cleared by its entries, else the
// whole marker.
void clearsearch(int32_t n, int32_t *mark, const int32_t *topo, int32_t nt, const int32_t *stack,
                 int32_t sp) {
  if ((static_cast<int64_t>(nt) + sp) * 8 >= n) {
    lugslv_zero(n, mark);
    return;
  }
  for (int32_t t = 0; t < nt; ++t) mark[topo[t]] = 0;
  for (int32_t t = 0; t < sp; ++t) mark[stack[t]] = 0;
}

// Reach of the input pattern through the unit-triangular factor, by
// depth-first search with the budget n/4 on the column lengths visited. The
// marker of a node on the stack holds 1 + the place of its next child. True
// when the search completed; topo then holds the nodes in finishing order.
bool lreach(int32_t n, const lugslv_factor &f, int32_t nin, const int32_t *__restrict inidx,
            int32_t *__restrict stack, int32_t *__restrict mark, int32_t *__restrict topo,
            int32_t *ntopo, int32_t *nstack, uint64_t *symwork) {
  const int32_t *__restrict start = f.start, *__restrict len = f.len, *__restrict idx = f.idx;
  const int64_t budget = n / 4;
  int64_t s = 0;
  uint64_t sym = 0;
  int32_t nt = 0, sp = 0;
  bool complete = true;
  for (int32_t t = 0; t < nin && complete; ++t) {
    const int32_t j = inidx[t];
    if (mark[j]) continue;
    mark[j] = 1;
    const int32_t lj = len[j];
    if (lj == 0) {
      topo[nt++] = j;
      continue;
    }
    s += lj;
    sp = 0;
    stack[sp++] = j;
    if (s >= budget) {
      complete = false;
      break;
    }
    // The node on top of the stack is p, with the end of its entries and
    // the place of its next one counted up to 0 from there (the step sets
    // the scan's exit flag): a child pushed becomes p at once. A stacked
    // node's marker holds 1 + the pool place of its next child.
    int32_t p = j, e = start[j] + lj;
    intptr_t k = -static_cast<intptr_t>(lj);
    for (;;) {
      const int32_t *const ie = idx + e;
      while (k != 0 && mark[ie[k]]) ++k;
      if (k != 0) {
        const int32_t c = ie[k];
        mark[c] = 1;
        const int32_t lc = len[c];
        if (lc == 0) {
          // A child without entries finishes at once: the order and the
          // budget are those of its push and pop, without the parent's
          // reload.
          topo[nt++] = c;
          ++k;
          continue;
        }
        mark[p] = static_cast<int32_t>(e + k + 2);
        s += lc;
        stack[sp++] = c;
        if (s >= budget) {
          complete = false;
          break;
        }
        p = c;
        e = start[c] + lc;
        k = -static_cast<intptr_t>(lc);
      } else {
        --sp;
        topo[nt++] = p;
        sym += static_cast<uint64_t>(len[p]);
        if (sp == 0) break;
        p = stack[sp - 1];
        e = start[p] + len[p];
        k = static_cast<intptr_t>(mark[p] - 1) - e;
      }
    }
  }
  *symwork += sym;
  *ntopo = nt;
  *nstack = complete ? 0 : sp;
  return complete;
}

// The unit-triangular numeric phase over a node order, in place: w holds
// the right-hand side and takes the result (a node is final when it is
// reached, and its column never feeds itself). With kMark a kept node is
// marked. Local copies of the factor's arrays and of the result count keep
// them in registers across the scatter (the stores to outidx could
// otherwise alias the count).
template <int kForm, bool kMark>
struct lnumeric {
  const int32_t *__restrict start, *__restrict len, *__restrict idx;
  const double *__restrict val;
  double tol;
  double *__restrict w;
  int32_t *__restrict outidx, *__restrict out, *__restrict mark;
  // The work, counted in the caller's variable (in memory, as in the U
  // sweeps).
  uint64_t *work;
  lnumeric(const lugslv_factor &f, double t, double *x, int32_t *o, int32_t *mk, uint64_t *wk)
      : start(f.start), len(f.len), idx(f.idx), val(f.val), tol(t), w(x), outidx(o), out(o),
        mark(mk), work(wk) {}
  int32_t cnt() const { return static_cast<int32_t>(out - outidx); }
  inline void node(intptr_t j) {
    if (iszerobits(w + j)) return;
    nonzero(lugslv_unseen(j));
  }
  // A node whose place does not hold +0.0: it keeps its value or drops to
  // +0.0.
  inline void nonzero(intptr_t j) {
    const double v = w[j];
    if (!(std::fabs(v) > tol)) {
      w[j] = 0.0;
      return;
    }
    *out++ = static_cast<int32_t>(j);
    if (kMark) mark[j] = 1;
    const int32_t l = len[j];
    if (l <= 0) return;
    const int32_t b = start[j];
    addinmemory(work, static_cast<uint64_t>(l));
    lugslv_scatter<true, kForm>(w, idx, val, b, b + l, v);
  }
};

// The numeric phase over nodes order[0 .. nodes-1], first to last with up,
// else last to first; a reached pattern's marks are cleared on the way (and
// set again on the kept nodes with kMark). Returns the work; the result
// count goes to *nout. Out of line, as the U sweeps, so that each form keeps
// its own registers.
template <int kForm, bool kMark>
[[gnu::noinline]] uint64_t lsweep(const lugslv_factor &f, double tol, int32_t nodes,
                                  const int32_t *order, bool up, bool reached, double *w,
                                  int32_t *outidx, int32_t *mark, int32_t *nout) {
  uint64_t work = static_cast<uint64_t>(nodes);
  lnumeric<kForm, kMark> ln(f, tol, w, outidx, mark, &work);
  if (reached) {
    for (int32_t t = nodes - 1; t >= 0; --t) {
      const int32_t j = order[t];
      mark[j] = 0;
      ln.node(j);
    }
  } else if (up) {
    // Pointer-width places: the step sets the exit flag (up to 0 from the
    // end, or down past 0).
    const int32_t *const oe = order + nodes;
    for (intptr_t t = -static_cast<intptr_t>(nodes); t != 0; ++t) ln.node(oe[t]);
  } else {
    for (intptr_t t = static_cast<intptr_t>(nodes) - 1; t >= 0; --t) ln.node(order[t]);
  }
  *nout = ln.cnt();
  return work;
}

// The sweep of a reached pattern or of every node, in the factor's form.
uint64_t lsweepany(const lugslv_factor &f, int32_t n, double tol, int32_t nodes,
                   const int32_t *order, bool up, bool reached, double *w, int32_t *outidx,
                   int32_t *mark, int32_t *nout, bool markresult) {
  return lugslv_byform(nodeform(f, n), [&](auto form) {
    constexpr int kForm = decltype(form)::value;
    return markresult
               ? lsweep<kForm, true>(f, tol, nodes, order, up, reached, w, outidx, mark, nout)
               : lsweep<kForm, false>(f, tol, nodes, order, up, reached, w, outidx, mark, nout);
  });
}

// The unit-triangular solve in place (see lugslv_lsolveinplace).
void lsolveinplace(sysenv *sys, int32_t timing, int32_t n, int32_t forward, const int32_t *seq,
                   int32_t nfactor, double tol, const lugslv_factor &f, int32_t nin, double *w,
                   const int32_t *inidx, int32_t *nout, int32_t *outidx, int32_t *mark,
                   lugslv_stats *st, int32_t *topo, bool markresult) {
  Clock clock(sys, timing);
  uint64_t sym = 0, num = 0;
  *nout = 0;
  if (nfactor == 0) {
    // No factor: the input is the result, less what the tolerance drops.
    num = static_cast<uint64_t>(nin > 0 ? nin : 0);
    for (int32_t t = 0; t < nin; ++t) {
      const int32_t j = inidx[t];
      if (std::fabs(w[j]) > tol) {
        outidx[(*nout)++] = j;
        if (markresult) mark[j] = 1;
      } else {
        w[j] = 0.0;
      }
    }
    st->symtime = 0.0;
  } else {
    int32_t nt = 0, sp = 0;
    const bool reached = lreach(n, f, nin, inidx, outidx, mark, topo, &nt, &sp, &sym);
    st->symtime = clock.lap();
    if (!reached) clearsearch(n, mark, topo, nt, outidx, sp);
    num = lsweepany(f, n, tol, reached ? nt : n, reached ? topo : seq, !reached && forward,
                    reached, w, outidx, mark, nout, markresult);
  }
  st->symwork = sym;
  st->numwork = num;
  st->numtime = clock.lap();
}

// The solve with separate input and result arrays: the input moves to the
// result array (zero there by the precondition) and is solved in place.
void lsolve(sysenv *sys, int32_t timing, int32_t n, int32_t forward, const int32_t *seq,
            int32_t nfactor, double tol, const lugslv_factor &f, int32_t nin, double *win,
            const int32_t *inidx, int32_t *nout, double *xout, int32_t *outidx, int32_t *mark,
            lugslv_stats *st, int32_t *topo, bool markresult) {
  if (nfactor == 0) {
    Clock clock(sys, timing);
    *nout = 0;
    for (int32_t t = 0; t < nin; ++t) {
      const int32_t j = inidx[t];
      const double v = win[j];
      win[j] = 0.0;
      if (std::fabs(v) > tol) {
        xout[j] = v;
        outidx[(*nout)++] = j;
      }
    }
    if (markresult)
      for (int32_t t = 0; t < *nout; ++t) mark[outidx[t]] = 1;
    st->symwork = 0;
    st->numwork = static_cast<uint64_t>(nin > 0 ? nin : 0);
    st->symtime = 0.0;
    st->numtime = clock.lap();
    return;
  }
  // (A repeated index moves once: its second copy finds +0.0.)
  for (int32_t t = 0; t < nin; ++t) {
    const int32_t j = inidx[t];
    if (iszerobits(win + j)) continue;
    xout[j] = win[j];
    win[j] = 0.0;
  }
  lsolveinplace(sys, timing, n, forward, seq, nfactor, tol, f, nin, xout, inidx, nout, outidx,
                mark, st, topo, markresult);
}

// The plain sweep of two solves in one walk: each side's nodes, tests,
// products and sums are those of its own lsweep, in the same order, so its
// values are the same bits; where both keep a node, its entries are read
// once for both. Returns the work of a and b in wa and wb.
template <int kForm>
[[gnu::noinline]] void lsweeppair(const lugslv_factor &f, double tol, int32_t nodes,
                                  const int32_t *order, bool up, lugslv_side *a,
                                  lugslv_side *b, uint64_t *wa, uint64_t *wb) {
  uint64_t worka = static_cast<uint64_t>(nodes), workb = worka;
  const int32_t *__restrict start = f.start, *__restrict len = f.len, *__restrict idx = f.idx;
  const double *__restrict val = f.val;
  double *__restrict ina = a->w, *__restrict inb = b->w;
  int32_t *__restrict outa = a->outidx, *__restrict outb = b->outidx;
  int32_t na = 0, nb = 0;
  auto node = [&](intptr_t j) {
    // Both places +0.0 (the common case of a sweep) in one test.
    uint64_t ba, bb;
    std::memcpy(&ba, ina + j, sizeof ba);
    std::memcpy(&bb, inb + j, sizeof bb);
    if ((ba | bb) == 0) return;
    const bool za = ba == 0, zb = bb == 0;
    j = lugslv_unseen(j);
    bool ka = false, kb = false;
    double va = 0.0, vb = 0.0;
    if (!za) {
      va = ina[j];
      if (std::fabs(va) > tol)
        ka = true, outa[na++] = static_cast<int32_t>(j);
      else
        ina[j] = 0.0;
    }
    if (!zb) {
      vb = inb[j];
      if (std::fabs(vb) > tol)
        kb = true, outb[nb++] = static_cast<int32_t>(j);
      else
        inb[j] = 0.0;
    }
    const int32_t l = len[j];
    if (l <= 0 || !(ka || kb)) return;
    const int32_t s = start[j];
    if (ka && kb) {
      worka += static_cast<uint64_t>(l);
      workb += static_cast<uint64_t>(l);
      lugslv_scatterpair(ina, inb, idx, val, s, s + l, va, vb);
    } else if (ka) {
      worka += static_cast<uint64_t>(l);
      lugslv_scatter<true, kForm>(ina, idx, val, s, s + l, va);
    } else {
      workb += static_cast<uint64_t>(l);
      lugslv_scatter<true, kForm>(inb, idx, val, s, s + l, vb);
    }
  };
  if (up) {
    const int32_t *const oe = order + nodes;
    for (intptr_t t = -static_cast<intptr_t>(nodes); t != 0; ++t) node(oe[t]);
  } else {
    for (intptr_t t = static_cast<intptr_t>(nodes) - 1; t >= 0; --t) node(order[t]);
  }
  *a->nout = na;
  *b->nout = nb;
  *wa = worka;
  *wb = workb;
}

// Reach of the input pattern through U by columns, with the budget n/4 on
// the column lengths (plus one per node) visited. The marker of a node holds
// 1 + the pool place of its next child.
bool ureach(int32_t n, const int32_t *__restrict colof, const lugslv_factor &f, int32_t nin,
            const int32_t *__restrict inidx, int32_t *__restrict stack, int32_t *__restrict mark,
            int32_t *__restrict topo, int32_t *ntopo, int32_t *nstack, uint64_t *symwork) {
  const int32_t *__restrict start = f.start, *__restrict len = f.len, *__restrict idx = f.idx;
  const int64_t budget = n / 4;
  int64_t s = 0;
  uint64_t scanned = 0;
  int32_t nt = 0;
  bool complete = true;
  int32_t sp = 0;
  for (int32_t t = 0; t < nin && complete; ++t) {
    const int32_t i = inidx[t];
    if (mark[i]) continue;
    // The node on top of the stack is p, with its next place pos and its
    // column's end: a child pushed becomes p at once, without reading back
    // what was just written.
    int32_t p = i, pos = start[colof[i]], end = pos + len[colof[i]];
    mark[i] = pos + 1;
    s += end - pos + 1;
    sp = 0;
    stack[sp++] = i;
    if (s >= budget) {
      complete = false;
      break;
    }
    for (;;) {
      while (pos < end && mark[idx[pos]]) {
        ++pos;
        ++scanned;
      }
      if (pos < end) {
        ++scanned;
        const int32_t ch = idx[pos];
        const int32_t cc = colof[ch], cb = start[cc], cl = len[cc];
        mark[ch] = cb + 1;
        s += cl + 1;
        if (cl == 0 && s < budget) {
          // A child without entries finishes at once (as its push and pop
          // would), without the parent's reload.
          topo[nt++] = ch;
          ++pos;
          continue;
        }
        mark[p] = pos + 2;
        stack[sp++] = ch;
        if (s >= budget) {
          complete = false;
          break;
        }
        p = ch;
        pos = cb;
        end = cb + cl;
      } else {
        mark[p] = end + 1;
        --sp;
        topo[nt++] = p;
        if (sp == 0) break;
        p = stack[sp - 1];
        const int32_t c = colof[p];
        end = start[c] + len[c];
        pos = mark[p] - 1;
      }
    }
  }
  *symwork = scanned;
  *ntopo = nt;
  *nstack = complete ? 0 : sp;
  return complete;
}

// One node of a plain U sweep: row i pivots the column col() gives (read
// only for a node that passes the test). With kSkipZero a +0.0 node is
// passed over before its pivot is read: it would fail the test and its place
// already holds +0.0. Local copies keep the arrays and the count in
// registers across the scatter, as in lnumeric.
template <bool kSkipZero, int kForm, bool kThr>
struct usweepnode {
  const int32_t *__restrict start, *__restrict len, *__restrict idx;
  const double *__restrict val, *__restrict diag, *__restrict thr;
  double tol;
  double *__restrict win, *__restrict xout;
  int32_t *__restrict outidx, *__restrict out;
  // The entries scattered, counted in the caller's variable (in memory).
  uint64_t *num;
  usweepnode(const lugslv_factor &f, const double *d, double t, double *w, double *x, int32_t *o,
             uint64_t *nm)
      : start(f.start), len(f.len), idx(f.idx), val(f.val), diag(d), thr(f.thr), tol(t), win(w),
        xout(x), outidx(o), out(o), num(nm) {}
  int32_t cnt() const { return static_cast<int32_t>(out - outidx); }
  // kScatter false is the form for a node whose column has no entries: only
  // its value.
  template <bool kScatter = true, typename Col>
  inline void node(intptr_t i, Col col) {
    if (kSkipZero) {
      if (iszerobits(win + i)) return;
      i = lugslv_unseen(i);
    }
    const double v = win[i];
    win[i] = 0.0;
    // With kThr the threshold |diag[i]| tol comes from the factor.
    if (kThr ? !(std::fabs(v) > thr[i]) : !(std::fabs(v) > std::fabs(diag[i]) * tol)) return;
    const int32_t c = col();
    const double x = v / diag[i];
    xout[c] = x;
    *out++ = c;
    if constexpr (kScatter) {
      const int32_t l = len[c];
      if (l <= 0) return;
      const int32_t b = start[c];
      addinmemory(num, static_cast<uint64_t>(l));
      lugslv_scatter<false, kForm>(win, idx, val, b, b + l, x);
    }
  }
};

// The plain sweep of U over every pivot, walking the order list last to
// first; returns the entries scattered. (Passing over +0.0 nodes first made
// this walk's dense sweeps slower.) The sweeps are out of line: inlined
// beside both forms, the solve lost a register in the plain one.
template <int kForm>
[[gnu::noinline]] uint64_t usweep(int32_t n, int32_t last, const int32_t *__restrict back,
                                  const int32_t *__restrict colof, double tol,
                                  const double *__restrict diag, const lugslv_factor &f,
                                  double *__restrict win, double *__restrict xout,
                                  int32_t *__restrict outidx, int32_t *count) {
  uint64_t num = 0;
  usweepnode<false, kForm, false> sw(f, diag, tol, win, xout, outidx, &num);
  for (int32_t i = last; i != n; i = back[i]) sw.node(i, [&] { return colof[i]; });
  *count = sw.cnt();
  return num;
}

// The same sweep over the order as an array, last place to first. The
// order holds each place's row and the column pivoted in it side by side,
// so that one register reaches both and a node's column start is one load
// away from the order rather than two. A place left by a row that moved on
// reads +0.0, since the row's live place comes later in the order and no
// node between them writes its row; so the skipping form needs no test for
// it, and the other tests the row's live place. kEmpty sweeps the leading
// places whose columns are empty (slacks, mostly): only the values, without
// the column's start and length. The sweep takes the nord places from place
// at. Each form is its own function, so that the main one keeps its
// registers.
template <bool kSkipZero, int kForm, bool kEmpty, bool kThr>
[[gnu::noinline]] uint64_t usweeporder(int32_t at, const int32_t *__restrict ord, int32_t nord,
                                       double tol, const double *__restrict diag,
                                       const lugslv_factor &f, double *__restrict win,
                                       double *__restrict xout, int32_t *__restrict outidx,
                                       int32_t *count) {
  uint64_t num = 0;
  usweepnode<kSkipZero, kForm, kThr> sw(f, diag, tol, win, xout, outidx, &num);
  ord += 2 * static_cast<intptr_t>(at);
  const int32_t *pos = f.ordpos;
  for (intptr_t t = nord - 1; t >= 0; --t) {
    // (Through the empty asm the places are read by the index, whose step
    // sets the loop's exit flag, rather than by a pointer of their own.)
    t = lugslv_unseen(t);
    const int32_t i = ord[2 * t];
    if (!kSkipZero && pos && pos[i] != at + t) continue;
    sw.template node<!kEmpty>(i, [&] {
      t = lugslv_unseen(t);
      return ord[2 * t + 1];
    });
  }
  *count = sw.cnt();
  return num;
}

// The keep thresholds |diag[i]| tol of the order array's sweeps, filled
// on their first use.
inline void readythresholds(const lugslv_factor &f, int32_t n, const double *diag, double tol) {
  if (*f.throk) return;
  for (int32_t i = 0; i < n; ++i) f.thr[i] = std::fabs(diag[i]) * tol;
  *f.throk = 1;
}

// The plain sweep by the order array: the places past the empty ones, then
// those; with kThr the keep thresholds come from the factor.
template <bool kThr, int kForm>
[[gnu::always_inline]] inline uint64_t uorderplain(const int32_t *ord, int32_t nord, double tol2,
                                                   const double *diag, const lugslv_factor &f,
                                                   double *win, double *xout, int32_t *outidx,
                                                   int32_t *cnt) {
  const int32_t e = f.nempty;
  int32_t more = 0;
  uint64_t w = 0;
  if (tol2 >= 0.0) {
    w = usweeporder<true, kForm, false, kThr>(e, ord, nord - e, tol2, diag, f, win, xout, outidx,
                                              cnt);
    if (e > 0)
      usweeporder<true, LUGSLV_SINGLE, true, kThr>(0, ord, e, tol2, diag, f, win, xout,
                                                   outidx + *cnt, &more);
  } else {
    w = usweeporder<false, kForm, false, kThr>(e, ord, nord - e, tol2, diag, f, win, xout, outidx,
                                               cnt);
    if (e > 0)
      usweeporder<false, LUGSLV_SINGLE, true, kThr>(0, ord, e, tol2, diag, f, win, xout,
                                                    outidx + *cnt, &more);
  }
  *cnt += more;
  return w;
}

// The plain sweep of the U solve over every pivot: by the order array when
// ord is given, else by the list. Returns the work (the entries scattered
// plus n); the result count goes to *cnt. Inlined, as it was inside the
// solve before the paired solve shared it.
[[gnu::always_inline]] inline uint64_t uplain(int32_t n, const int32_t *ord, int32_t nord,
                                              int32_t last, const int32_t *back,
                                              const int32_t *colof, double tol2,
                                              const double *diag, const lugslv_factor &f,
                                              double *win, double *xout, int32_t *outidx,
                                              int32_t *cnt) {
  auto sweep = [&](auto form) {
    constexpr int kForm = decltype(form)::value;
    if (!ord) return usweep<kForm>(n, last, back, colof, tol2, diag, f, win, xout, outidx, cnt);
    if (!f.thr) return uorderplain<false, kForm>(ord, nord, tol2, diag, f, win, xout, outidx, cnt);
    readythresholds(f, n, diag, tol2);
    return uorderplain<true, kForm>(ord, nord, tol2, diag, f, win, xout, outidx, cnt);
  };
  return lugslv_byform(nodeform(f, n), sweep) + static_cast<uint64_t>(n);
}

// The plain sweep over the order as an array for two right-hand sides side
// by side: place i's pair is pair[2i], pair[2i+1] (zero on return). Each
// side takes the steps of its own sweep: the same keep test, the same
// products and sums in the same order; a column goes to both sides in one
// step when both keep the node, else to the side that does. kEmpty sweeps
// the leading places with empty columns. Counts and work go on from cnt
// and num.
template <bool kEmpty>
[[gnu::noinline]] void upairsweep(int32_t at, const int32_t *__restrict ord, int32_t nord,
                                  const double *__restrict diag,
                                  const lugslv_factor &f, double *__restrict pair,
                                  double *const *xout, int32_t *const *outidx, int32_t *cnt,
                                  uint64_t *num) {
  const int32_t *__restrict start = f.start, *__restrict len = f.len, *__restrict idx = f.idx;
  const double *__restrict val = f.val;
  double *__restrict x0 = xout[0], *__restrict x1 = xout[1];
  int32_t *__restrict o0 = outidx[0] + cnt[0], *__restrict o1 = outidx[1] + cnt[1];
  int32_t *const b0 = outidx[0], *const b1 = outidx[1];
  uint64_t w0 = num[0], w1 = num[1];
  ord += 2 * static_cast<intptr_t>(at);
  for (intptr_t t = nord - 1; t >= 0; --t) {
    const intptr_t i = ord[2 * t];
    double *const p = pair + 2 * i;
    // Both sides +0.0 (all bits clear): nothing to do, as in the single
    // sweep.
    uint64_t z0, z1;
    std::memcpy(&z0, p, sizeof z0);
    std::memcpy(&z1, p + 1, sizeof z1);
    if ((z0 | z1) == 0) continue;
    const double v0 = p[0], v1 = p[1];
    p[0] = 0.0;
    p[1] = 0.0;
    const double dg = diag[i], th = f.thr[i];
    const bool k0 = std::fabs(v0) > th, k1 = std::fabs(v1) > th;
    if (!k0 && !k1) continue;
    const int32_t c = ord[2 * t + 1];
    double y0 = 0.0, y1 = 0.0;
    if (k0) {
      y0 = v0 / dg;
      x0[c] = y0;
      *o0++ = c;
    }
    if (k1) {
      y1 = v1 / dg;
      x1[c] = y1;
      *o1++ = c;
    }
    if constexpr (kEmpty) continue;
    const int32_t l = len[c];
    if (l <= 0) continue;
    const int32_t b = start[c], e = b + l;
    const int32_t *const ip = idx + e;
    const double *const vp = val + e;
    intptr_t k = static_cast<intptr_t>(b) - e;
    if (k0 && k1) {
      w0 += static_cast<uint64_t>(l);
      w1 += static_cast<uint64_t>(l);
      // w - v x as w + v (-x), lane by lane; two entries a step after an
      // odd first one, their values loaded together and spread to both
      // lanes. The index runs up to 0 from b - e.
      const __m128d m = _mm_set_pd(-y1, -y0);
      auto one = [&](intptr_t j, __m128d a) {
        double *const q = pair + 2 * static_cast<intptr_t>(ip[j]);
        _mm_store_pd(q, _mm_add_pd(_mm_load_pd(q), _mm_mul_pd(a, m)));
      };
      if (k & 1) {
        one(k, _mm_set1_pd(vp[k]));
        ++k;
      }
      for (; k != 0; k += 2) {
        const __m128i a = _mm_castpd_si128(_mm_loadu_pd(vp + k));
        one(k, _mm_castsi128_pd(_mm_shuffle_epi32(a, 0x44)));
        one(k + 1, _mm_castsi128_pd(_mm_shuffle_epi32(a, 0xee)));
      }
    } else {
      // One side only: its lane.
      (k0 ? w0 : w1) += static_cast<uint64_t>(l);
      const double m = -(k0 ? y0 : y1);
      double *const q = pair + (k0 ? 0 : 1);
      for (; k != 0; ++k) q[2 * static_cast<intptr_t>(ip[k])] += vp[k] * m;
    }
  }
  cnt[0] = static_cast<int32_t>(o0 - b0);
  cnt[1] = static_cast<int32_t>(o1 - b1);
  num[0] = w0;
  num[1] = w1;
}

// Shared body of the two U solves; acc is null for the plain one. The plain
// sweep walks ord when it is given, else the list. With defer given, an
// abandoned search leaves the input in place for a sweep of the caller's
// (*defer set, the work of the search in st).
void usolve(sysenv *sys, int32_t timing, int32_t n, const int32_t *ord, int32_t nord, int32_t last,
            const int32_t *back, const int32_t *colof, double tol1, double tol2, const double *diag,
            const lugslv_factor &f, int32_t nin, double *win, const int32_t *inidx, int32_t *nout,
            double *xout, int32_t *outidx, lugslv_stats *st, int32_t *topo, int32_t *mark,
            double *acc, bool *defer = nullptr) {
  Clock clock(sys, timing);
  uint64_t sym = 0, num = 0;
  int32_t nt = 0, sp = 0;
  const bool reached = ureach(n, colof, f, nin, inidx, outidx, mark, topo, &nt, &sp, &sym);
  st->symtime = clock.lap();
  if (defer) {
    *defer = !reached;
    if (!reached) {
      clearsearch(n, mark, topo, nt, outidx, sp);
      *nout = 0;
      st->symwork = sym;
      st->numwork = 0;
      st->numtime = 0.0;
      return;
    }
  }
  const int32_t *__restrict start = f.start, *__restrict len = f.len, *__restrict fidx = f.idx;
  const double *__restrict fval = f.val;
  int32_t cnt = 0;
  if (reached) {
    num = static_cast<uint64_t>(nt) / 2;
    for (int32_t t = nt - 1; t >= 0; --t) {
      const int32_t i = topo[t], c = colof[i];
      mark[i] = 0;
      const double w = win[i];
      win[i] = 0.0;
      double d = w;
      if (acc) {
        d = w - acc[i];
        acc[i] = 0.0;
        if (!(std::fabs(d) > std::fabs(w) * tol1)) continue;
      }
      if (!(std::fabs(d) > std::fabs(diag[i]) * tol2)) continue;
      const double x = d / diag[i];
      xout[c] = x;
      outidx[cnt++] = c;
      const int32_t l = len[c];
      if (l <= 0) continue;
      const int32_t b = start[c], e = b + l;
      num += static_cast<uint64_t>(l);
      if (acc)
        lugslv_scatter<true, LUGSLV_SINGLE>(acc, fidx, fval, b, e, x);
      else
        lugslv_scatter<false, LUGSLV_SINGLE>(win, fidx, fval, b, e, x);
    }
  } else {
    clearsearch(n, mark, topo, nt, outidx, sp);
    num = uplain(n, ord, nord, last, back, colof, tol2, diag, f, win, xout, outidx, &cnt);
  }
  *nout = cnt;
  st->symwork = sym;
  st->numwork = num;
  st->numtime = clock.lap();
}

}  // namespace

void lugslv_lsolve(sysenv *sys, int32_t timing, int32_t n, int32_t forward, const int32_t *seq,
                   int32_t nfactor, double tol, const lugslv_factor &f, int32_t nin, double *win,
                   const int32_t *inidx, int32_t *nout, double *xout, int32_t *outidx,
                   int32_t *mark, lugslv_stats *st, int32_t *topo) {
  lsolve(sys, timing, n, forward, seq, nfactor, tol, f, nin, win, inidx, nout, xout, outidx, mark,
         st, topo, true);
}

void lugslv_lsolveclear(sysenv *sys, int32_t timing, int32_t n, int32_t forward,
                        const int32_t *seq, int32_t nfactor, double tol, const lugslv_factor &f,
                        int32_t nin, double *win, const int32_t *inidx, int32_t *nout,
                        double *xout, int32_t *outidx, int32_t *mark, lugslv_stats *st,
                        int32_t *topo) {
  lsolve(sys, timing, n, forward, seq, nfactor, tol, f, nin, win, inidx, nout, xout, outidx, mark,
         st, topo, false);
}

void lugslv_lsolveclear2(sysenv *sys, int32_t timing, int32_t n, int32_t forward,
                         const int32_t *seq, int32_t nfactor, double, double tol2,
                         const lugslv_factor &f, int32_t nin, double *win, const int32_t *inidx,
                         int32_t *nout, double *xout, int32_t *outidx, int32_t *mark,
                         lugslv_stats *st, int32_t *topo) {
  lsolve(sys, timing, n, forward, seq, nfactor, tol2, f, nin, win, inidx, nout, xout, outidx,
         mark, st, topo, false);
}

void lugslv_lsolveclearpair(int32_t n, int32_t forward, const int32_t *seq, int32_t nfactor,
                            double tol, const lugslv_factor &f, lugslv_side *a, lugslv_side *b,
                            int32_t *mark) {
  if (nfactor == 0) {
    for (lugslv_side *s : {a, b})
      lsolveinplace(nullptr, 0, n, forward, seq, nfactor, tol, f, s->nin, s->w, s->inidx,
                    s->nout, s->outidx, mark, s->st, s->topo, false);
    return;
  }
  // Each search in turn, a first (the marker is clear again after each);
  // a completed one runs its sweep over its reach at once.
  bool plain[2];
  lugslv_side *side[2] = {a, b};
  for (int32_t k = 0; k < 2; ++k) {
    lugslv_side *s = side[k];
    s->st->symwork = 0;
    s->st->symtime = s->st->numtime = 0.0;
    int32_t nt = 0, sp = 0;
    plain[k] = !lreach(n, f, s->nin, s->inidx, s->outidx, mark, s->topo, &nt, &sp,
                       &s->st->symwork);
    if (plain[k]) {
      clearsearch(n, mark, s->topo, nt, s->outidx, sp);
      continue;
    }
    s->st->numwork =
        lsweepany(f, n, tol, nt, s->topo, false, true, s->w, s->outidx, mark, s->nout, false);
  }
  const bool up = forward != 0;
  if (plain[0] && plain[1]) {
    lugslv_byform(nodeform(f, n), [&](auto fm) {
      lsweeppair<decltype(fm)::value>(f, tol, n, seq, up, a, b, &a->st->numwork,
                                      &b->st->numwork);
      return 0;
    });
    return;
  }
  for (int32_t k = 0; k < 2; ++k) {
    if (!plain[k]) continue;
    lugslv_side *s = side[k];
    s->st->numwork =
        lsweepany(f, n, tol, n, seq, up, false, s->w, s->outidx, mark, s->nout, false);
  }
}

void lugslv_lsolveinplace(sysenv *sys, int32_t timing, int32_t n, int32_t forward,
                          const int32_t *seq, int32_t nfactor, double tol,
                          const lugslv_factor &f, int32_t nin, double *w, const int32_t *inidx,
                          int32_t *nout, int32_t *outidx, int32_t *mark, lugslv_stats *st,
                          int32_t *topo, bool markresult) {
  lsolveinplace(sys, timing, n, forward, seq, nfactor, tol, f, nin, w, inidx, nout, outidx, mark,
                st, topo, markresult);
}

void lugslv_usolve(sysenv *sys, int32_t timing, int32_t n, int32_t last, const int32_t *back,
                   const int32_t *colof, double tol, const double *diag, const lugslv_factor &f,
                   int32_t nin, double *win, const int32_t *inidx, int32_t *nout, double *xout,
                   int32_t *outidx, lugslv_stats *st, int64_t lent, int32_t *topo, int64_t lenm,
                   int32_t *mark) {
  sysenv_assert(sys, kSrc, __LINE__, lent >= n && lenm >= n);
  usolve(sys, timing, n, nullptr, 0, last, back, colof, 0.0, tol, diag, f, nin, win, inidx,
         nout, xout, outidx, st, topo, mark, nullptr);
}

void lugslv_usolveorder(sysenv *sys, int32_t timing, int32_t n, const int32_t *ord, int32_t nord,
                        const int32_t *colof, double tol, const double *diag,
                        const lugslv_factor &f, int32_t nin, double *win, const int32_t *inidx,
                        int32_t *nout, double *xout, int32_t *outidx, lugslv_stats *st,
                        int32_t *topo, int32_t *mark) {
  usolve(sys, timing, n, ord, nord, n, nullptr, colof, 0.0, tol, diag, f, nin, win, inidx,
         nout, xout, outidx, st, topo, mark, nullptr);
}

void lugslv_usolveorderpair(sysenv *sys, int32_t timing, int32_t n, const int32_t *ord,
                            int32_t nord, const int32_t *colof, double tol, const double *diag,
                            const lugslv_factor &f, const int32_t *nin, double *const *win,
                            const int32_t *const *inidx, int32_t *nout, double *const *xout,
                            int32_t *const *outidx, lugslv_stats *st, int32_t *topo,
                            int32_t *mark, double *pair) {
  if (!(tol >= 0.0) || !f.thr) {
    for (int k = 0; k < 2; ++k)
      usolve(sys, timing, n, ord, nord, n, nullptr, colof, 0.0, tol, diag, f, nin[k], win[k],
             inidx[k], &nout[k], xout[k], outidx[k], &st[k], topo, mark, nullptr);
    return;
  }
  bool plain[2];
  for (int k = 0; k < 2; ++k)
    usolve(sys, timing, n, ord, nord, n, nullptr, colof, 0.0, tol, diag, f, nin[k], win[k],
           inidx[k], &nout[k], xout[k], outidx[k], &st[k], topo, mark, nullptr, &plain[k]);
  Clock clock(sys, timing);
  if (!plain[0] || !plain[1]) {
    // A side alone: its own sweep.
    for (int k = 0; k < 2; ++k)
      if (plain[k]) {
        st[k].numwork = uplain(n, ord, nord, n, nullptr, colof, tol, diag, f, win[k], xout[k],
                               outidx[k], &nout[k]);
        st[k].numtime = clock.lap();
      }
    return;
  }
  for (int k = 0; k < 2; ++k) {
    double *w = win[k];
    const int32_t *in = inidx[k];
    for (int32_t t = 0; t < nin[k]; ++t) {
      const int32_t i = in[t];
      pair[2 * static_cast<intptr_t>(i) + k] = w[i];
      w[i] = 0.0;
    }
  }
  // The places past the empty ones, then those, as in the single sweep.
  readythresholds(f, n, diag, tol);
  const int32_t e = f.nempty;
  uint64_t num[2] = {0, 0};
  int32_t cnt[2] = {0, 0};
  upairsweep<false>(e, ord, nord - e, diag, f, pair, xout, outidx, cnt, num);
  if (e > 0) upairsweep<true>(0, ord, e, diag, f, pair, xout, outidx, cnt, num);
  const double secs = clock.lap();
  for (int k = 0; k < 2; ++k) {
    nout[k] = cnt[k];
    st[k].numwork = num[k] + static_cast<uint64_t>(n);
    st[k].numtime = 0.5 * secs;
  }
}

void lugslv_usolvedrop(sysenv *sys, int32_t timing, int32_t n, int32_t last, const int32_t *back,
                       const int32_t *colof, double tol1, double tol2, const double *diag,
                       const lugslv_factor &f, int32_t nin, double *win, const int32_t *inidx,
                       int32_t *nout, double *xout, int32_t *outidx, lugslv_stats *st,
                       int64_t lent, int32_t *topo, int64_t lenm, int32_t *mark, int64_t lenacc,
                       double *acc) {
  const uint64_t demand = static_cast<uint64_t>(n);
  sysenv_checkspace(sys, kSrc, __LINE__, demand, static_cast<uint64_t>(lent < 0 ? 0 : lent));
  sysenv_checkspace(sys, kSrc, __LINE__, demand, static_cast<uint64_t>(lenm < 0 ? 0 : lenm));
  sysenv_checkspace(sys, kSrc, __LINE__, demand, static_cast<uint64_t>(lenacc < 0 ? 0 : lenacc));
  usolve(sys, timing, n, nullptr, 0, last, back, colof, tol1, tol2, diag, f, nin, win,
         inidx, nout, xout, outidx, st, topo, mark, acc);
}

void lugslv_usolvedroporder(sysenv *sys, int32_t timing, int32_t n, const int32_t *ord,
                            int32_t nord, const int32_t *colof, double tol1, double tol2,
                            const double *diag, const lugslv_factor &f, int32_t nin, double *win,
                            const int32_t *inidx, int32_t *nout, double *xout, int32_t *outidx,
                            lugslv_stats *st, int32_t *topo, int32_t *mark, double *acc) {
  usolve(sys, timing, n, ord, nord, n, nullptr, colof, tol1, tol2, diag, f, nin, win, inidx,
         nout, xout, outidx, st, topo, mark, acc);
}

namespace {

// The numeric phase of the transposed solve over the reach in topological
// order; returns the entries scattered. Out of line, as the sweeps.
template <int kForm>
[[gnu::noinline]] uint64_t utnumeric(const int32_t *rowof, double tol, const double *diag,
                                     const lugslv_factor &f, int32_t nt, const int32_t *topo,
                                     double *cin, double *y, int32_t *outidx, int32_t *mark,
                                     int32_t *nout) {
  uint64_t num = 0;
  int32_t cnt = 0;
  // The factor's arrays in locals: the stores to y and outidx could
  // otherwise alias them, and every kept node would reload them.
  const int32_t *__restrict start = f.start, *__restrict len = f.len, *__restrict idx = f.idx;
  const double *__restrict val = f.val;
  for (int32_t t = nt - 1; t >= 0; --t) {
    const int32_t c = topo[t];
    mark[c] = 0;
    const double v = cin[c];
    cin[c] = 0.0;
    const int32_t r = rowof[c];
    if (!(std::fabs(v) > std::fabs(diag[r]) * tol)) continue;
    const double z = v / diag[r];
    y[r] = z;
    outidx[cnt++] = r;
    const int32_t l = len[r];
    if (l <= 0) continue;
    const int32_t b = start[r];
    num += static_cast<uint64_t>(l);
    lugslv_scatter<false, kForm>(cin, idx, val, b, b + l, z);
  }
  *nout = cnt;
  return num;
}

}  // namespace

void lugslv_utsolve(sysenv *sys, int32_t timing, int32_t n, const int32_t *rowof, double tol,
                    const double *diag, const lugslv_factor &f, int32_t nin, double *cin,
                    const int32_t *inidx, int32_t *nout, double *y, int32_t *outidx,
                    lugslv_stats *st, int32_t *topo, int32_t *mark) {
  Clock clock(sys, timing);
  uint64_t sym = 0;
  int32_t nt = 0;
  int32_t *__restrict stack = outidx;
  int32_t *__restrict mk = mark;
  const int32_t *__restrict start = f.start, *__restrict len = f.len, *__restrict idx = f.idx;
  for (int32_t t = 0; t < nin; ++t) {
    const int32_t c0 = inidx[t];
    if (mk[c0]) continue;
    mk[c0] = 1;
    int32_t sp = 0;
    stack[sp++] = c0;
    // The node on top of the stack is c, with its row's end and the place
    // of its next child counted up to 0 from there (the step sets the scan's
    // exit flag): a child pushed becomes c at once. A stacked node's marker
    // holds 1 + the pool place of its next child.
    int32_t c = c0, r = rowof[c0];
    int32_t end = start[r] + len[r];
    intptr_t k = -static_cast<intptr_t>(len[r]);
    for (;;) {
      const int32_t *const ie = idx + end;
      while (k != 0 && mk[ie[k]]) ++k;
      if (k != 0) {
        const int32_t ch = ie[k];
        mk[c] = static_cast<int32_t>(end + k + 2);
        mk[ch] = 1;
        stack[sp++] = ch;
        c = ch;
        r = rowof[ch];
        const int32_t l = len[r];
        end = start[r] + l;
        k = -static_cast<intptr_t>(l);
      } else {
        --sp;
        topo[nt++] = c;
        sym += static_cast<uint64_t>(len[r]);
        if (sp == 0) break;
        c = stack[sp - 1];
        r = rowof[c];
        end = start[r] + len[r];
        k = static_cast<intptr_t>(mk[c] - 1) - end;
      }
    }
  }
  st->symtime = clock.lap();
  uint64_t num = static_cast<uint64_t>(nt) / 4;
  num += lugslv_byform(nodeform(f, n), [&](auto form) {
    return utnumeric<decltype(form)::value>(rowof, tol, diag, f, nt, topo, cin, y, outidx, mark,
                                            nout);
  });
  st->symwork = sym;
  st->numwork = num;
  st->numtime = clock.lap();
}

void lugslv_zero(int32_t n, int32_t *mark) {
  if (n <= 0) return;
  if (kAvx2)
    zeroavx2(n, mark);
  else
    std::memset(mark, 0, static_cast<size_t>(n) * sizeof(int32_t));
}

void lugslv_countstats(lu *o, int32_t symtask, int32_t numtask, int32_t total,
                       const lugslv_stats &st) {
  lustats_count(o, symtask);
  lustats_addwork(o, symtask, st.symwork);
  lustats_count(o, numtask);
  lustats_addwork(o, numtask, st.numwork);
  if (total >= 0) {
    lustats_count(o, total);
    lustats_addwork(o, total, st.symwork + st.numwork);
  }
  if (o->timing) {
    lustats_addseconds(o, symtask, st.symtime);
    lustats_addseconds(o, numtask, st.numtime);
    if (total >= 0) lustats_addseconds(o, total, st.symtime + st.numtime);
  }
}

void lugslv_printrow(lu *o, int32_t i) {
  sysenv_printf(o->sys, "A[%d,.]:", i);
  for (int32_t e = o->ufirr[i], n = e + o->uuser[i]; e < n; ++e)
    sysenv_printf(o->sys, " %e[%d]", o->valr[e], o->subj[e]);
  sysenv_printf(o->sys, "\n");
}

void lugslv_printcol(lu *o, int32_t j) {
  sysenv_printf(o->sys, "A[.,%d]:", j);
  for (int32_t f = o->ufirc[j], n = f + o->uusec[j]; f < n; ++f)
    sysenv_printf(o->sys, " %e[%d]", o->valr[o->posr[f]], o->subi[f]);
  sysenv_printf(o->sys, "\n");
}
