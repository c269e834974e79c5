/*
 * Builds random sparse problems, plans their weighted product with spaat_create and lets
 * spaat_compute drive callbacks that carry out the plan one scalar at a time. The callbacks add
 * into a dense lower triangle and count broken structural rules; the triangle is then compared
 * with one summed straight from the definition. Blocks are pulled through blockfn, possibly on
 * several threads, while dense or very short columns may be pushed, through pushfn if it is given
 * and otherwise as panels through panelfn. Further tests cover plan layout across thread counts,
 * error codes, allocation failure, empty input and assertions.
 */
#include "math/spaat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cpub/bitvec.h"
#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"

namespace spaat_test_cpp {

// Tests search the string for summary lines, while death tests match their pattern against stderr,
// so the text goes to both.
void collect(void *user, const char *text) {
  *static_cast<std::string *>(user) += text;
  std::fputs(text, stderr);
}

// What a test matrix is made of.
struct Shape {
  int32_t m = 400;
  int32_t dense = 0;      // nearly full columns
  int32_t identical = 0;  // columns sharing one pattern
  int32_t nested = 0;     // columns whose patterns are suffixes of one base pattern
  int32_t random = 200;   // 1 to 12 random rows
  int32_t single = 0, twin = 0;  // one- and two-entry columns
  int32_t items = 0;      // coupling items
};

// How make() cuts the rows: single rows, blocks of 1 to 8, a mix of single rows and blocks of 23
// to 62, or one block for all m. Except under WHOLE, rows 40 to 46 form one block of seven, even
// with ONES.
enum Blocks { ONES, SMALL, MIXED, WHOLE };

struct Problem {
  int32_t m = 0, n = 0;
  // Column j has nzs[j] entries from ptr[j] on, and its rows in sub ascend strictly. The suffix
  // and block logic of the callbacks depends on that order.
  std::vector<int32_t> nzs, sub;
  std::vector<int64_t> ptr;
  std::vector<double> val, scaled, d;  // A, A with columns times sqrt(d), d
  // lo has one entry more than blocksize: block b covers rows lo[b] to lo[b + 1] - 1, and the last
  // entry is m.
  std::vector<int32_t> blocksize, lo;
  // Slot k of block column b is the row slotrow[slotstart[b] + k]. All three stay empty when the
  // plan is to be made without slot lists.
  std::vector<int32_t> slotcount, slotrow;
  std::vector<int64_t> slotstart;
  std::vector<uint32_t> mask;  // empty: none
  // Coupling X and Y by item and by row, with values per item entry.
  int32_t e = 0;
  // By item, cx holds counts, sx starts and rx rows; by row, rcx holds counts, rsx starts and ix
  // items. The y arrays mirror this. Values are kept by item only.
  std::vector<int32_t> cx, rx, rcx, ix, cy, ry, rcy, iy;
  std::vector<int64_t> sx, rsx, sy, rsy;
  std::vector<double> vx, vy;

  // The sign needs a bit of its own because sqrt(d) in scaled cannot carry it.
  double sign(int32_t c) const { return mask.empty() || bitvec_test(mask.data(), c) ? 1.0 : -1.0; }
};

// Untouched rows: no column has an entry there.
bool untouched(int32_t r) { return r >= 40 && r < 47; }

// Builds a problem from a single seeded generator. Each draw shifts the ones after it, so adding
// or moving a draw changes the rest of the problem for the same seed. Columns are gathered by
// kind, shuffled and written out with weights; blocks, slots and coupling follow.
Problem make(const Shape &s, Blocks blocks, bool slots, bool withmask, uint32_t seed) {
  std::mt19937 rng(seed);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  Problem P;
  P.m = s.m;
  std::vector<std::vector<int32_t>> cols;
  std::vector<int> kind;  // 0 random, 1 dense, 2 identical, 3 nested, 4 single/twin
  auto pick = [&](int32_t from, double prob) {
    std::vector<int32_t> r;
    for (int32_t i = from; i < s.m; ++i)
      if (!untouched(i) && uni(0, 1) < prob) r.push_back(i);
    return r;
  };
  for (int32_t k = 0; k < s.dense; ++k) cols.push_back(pick(0, 0.95)), kind.push_back(1);
  const std::vector<int32_t> same = pick(s.m * 3 / 8, 0.85);
  for (int32_t k = 0; k < s.identical; ++k) cols.push_back(same), kind.push_back(2);
  const std::vector<int32_t> base = pick(s.m / 4, 0.9);
  for (int32_t k = 0; k < s.nested; ++k) {
    // Column k is the last len rows of base, one longer than the column before it: with 268 rows
    // in base the lengths are 201, 202, 203 and so on, capped at the whole of base. Such nearly
    // equal suffixes lead to push groups with members of different heights.
    const size_t len = std::min(base.size(), static_cast<size_t>(base.size() * 3 / 4 + k));
    cols.emplace_back(base.end() - len, base.end());
    kind.push_back(3);
  }
  for (int32_t k = 0; k < s.random; ++k) {
    // The set drops repeated draws and keeps the rows sorted, as sub requires.
    std::set<int32_t> r;
    const int32_t cnt = 1 + rng() % 12;
    while (static_cast<int32_t>(r.size()) < cnt) {
      const int32_t i = rng() % s.m;
      if (!untouched(i)) r.insert(i);
    }
    cols.emplace_back(r.begin(), r.end());
    kind.push_back(0);
  }
  for (int32_t k = 0; k < s.single + s.twin; ++k) {
    std::set<int32_t> r;
    while (static_cast<int32_t>(r.size()) < (k < s.single ? 1 : 2)) {
      const int32_t i = rng() % s.m;
      if (!untouched(i)) r.insert(i);
    }
    cols.emplace_back(r.begin(), r.end());
    kind.push_back(4);
  }
  cols.emplace_back();  // an empty column
  kind.push_back(0);
  // Shuffle the column order.
  std::vector<int32_t> order(cols.size());
  // order[j] is the place in cols of the final column j. Shuffling scatters the members of a
  // group, so they have to be found by pattern and not by neighbouring indices.
  for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int32_t>(k);
  std::shuffle(order.begin(), order.end(), rng);
  P.n = static_cast<int32_t>(cols.size());
  if (withmask) P.mask.assign(static_cast<size_t>(bitvec_words(P.n)), 0u);
  for (int32_t j = 0; j < P.n; ++j) {
    const auto &c = cols[order[j]];
    P.ptr.push_back(static_cast<int64_t>(P.sub.size()));
    P.nzs.push_back(static_cast<int32_t>(c.size()));
    const double dj = uni(0.25, 4.0);
    P.d.push_back(dj);
    for (int32_t r : c) {
      const double v = uni(-1, 1);
      P.sub.push_back(r);
      P.val.push_back(v);
      // Two scaled entries multiply to d * v1 * v2, so the callbacks never need d. With d = 4, the
      // entries 0.5 and 0.25 become 1.0 and 0.5, whose product 0.5 equals 4 * 0.125.
      P.scaled.push_back(v * std::sqrt(dj));
    }
    // Identical-group columns keep weight +1 (a dense group of mixed signs needs pushmode 0).
    if (withmask && (kind[order[j]] == 2 || kind[order[j]] == 3 || rng() % 2))
      bitvec_setbit(P.mask.data(), j);
  }
  // Blocks.
  for (int32_t r = 0; r < s.m;) {
    int32_t b = 1;
    if (blocks == SMALL) b = 1 + rng() % 8;
    if (blocks == MIXED) b = rng() % 3 == 0 ? 1 : 23 + rng() % 40;
    if (blocks == WHOLE) b = s.m;
    // A MIXED block of 23 drawn at row 30 is cut to 10, so that a block starts exactly at 40.
    // There b becomes 7, and the next block starts at 47, past the rows without entries.
    if (r < 40 && r + b > 40 && blocks != WHOLE) b = 40 - r;  // rows 40..46 make one block
    if (r == 40 && blocks != WHOLE) b = 7;
    b = std::min(b, s.m - r);
    P.blocksize.push_back(b);
    r += b;
  }
  P.lo.push_back(0);
  for (int32_t b : P.blocksize) P.lo.push_back(P.lo.back() + b);
  if (slots) {
    // A dense factor: block column b stores rows lo[b] .. m-1.
    for (size_t b = 0; b < P.blocksize.size(); ++b) {
      P.slotstart.push_back(static_cast<int64_t>(P.slotrow.size()));
      P.slotcount.push_back(s.m - P.lo[b]);
      for (int32_t r = P.lo[b]; r < s.m; ++r) P.slotrow.push_back(r);
    }
  }
  // Coupling items.
  P.e = s.items;
  std::vector<std::vector<int32_t>> byrowx(s.m), byrowy(s.m);
  for (int32_t k = 0; k < s.items; ++k) {
    for (int which = 0; which < 2; ++which) {
      std::set<int32_t> r;
      // Item 0 gets an empty Y side, a coupling item that adds nothing. Unlike the columns, items
      // may also use rows 40 to 46.
      const int32_t cnt = k == 0 && which == 1 ? 0 : static_cast<int32_t>(rng() % 15);
      while (static_cast<int32_t>(r.size()) < cnt) r.insert(rng() % s.m);
      auto &c = which ? P.cy : P.cx;
      auto &st = which ? P.sy : P.sx;
      auto &rows = which ? P.ry : P.rx;
      auto &v = which ? P.vy : P.vx;
      auto &byrow = which ? byrowy : byrowx;
      c.push_back(cnt);
      st.push_back(static_cast<int64_t>(rows.size()));
      for (int32_t i : r) rows.push_back(i), v.push_back(uni(-1, 1)), byrow[i].push_back(k);
    }
  }
  if (s.items > 0)
    for (int32_t r = 0; r < s.m; ++r) {
      P.rcx.push_back(static_cast<int32_t>(byrowx[r].size()));
      P.rsx.push_back(static_cast<int64_t>(P.ix.size()));
      for (int32_t k : byrowx[r]) P.ix.push_back(k);
      P.rcy.push_back(static_cast<int32_t>(byrowy[r].size()));
      P.rsy.push_back(static_cast<int64_t>(P.iy.size()));
      for (int32_t k : byrowy[r]) P.iy.push_back(k);
    }
  return P;
}

// The lower triangle of sum_j sign_j d_j a_j a_j' + sum_k (x_k y_k' + y_k x_k'), row-major m x m.
std::vector<double> reference(const Problem &P) {
  std::vector<double> L(static_cast<size_t>(P.m) * P.m, 0.0);
  for (int32_t j = 0; j < P.n; ++j)
    for (int32_t t = 0; t < P.nzs[j]; ++t)
      for (int32_t i = 0; i <= t; ++i) {
        const int64_t a = P.ptr[j] + t, b = P.ptr[j] + i;
        // Rows ascend within a column and i <= t, so sub[a] >= sub[b] and the term lands in the
        // lower triangle.
        L[static_cast<size_t>(P.sub[a]) * P.m + P.sub[b]] += P.sign(j) * P.d[j] * P.val[a] * P.val[b];
      }
  for (int32_t k = 0; k < P.e; ++k)
    for (int32_t p = 0; p < P.cx[k]; ++p)
      for (int32_t q = 0; q < P.cy[k]; ++q) {
        const int32_t r = P.rx[P.sx[k] + p], s = P.ry[P.sy[k] + q];
        const double v = P.vx[P.sx[k] + p] * P.vy[P.sy[k] + q];
        // The two mirrored terms put v at (r, s) and at (s, r). Off the diagonal just one of these
        // is in the lower triangle; on it both hit the same entry, hence 2 * v.
        L[static_cast<size_t>(std::max(r, s)) * P.m + std::min(r, s)] += r == s ? 2 * v : v;
      }
  return L;
}

// The caller's arithmetic: carries out the commands into a dense lower triangle
// and checks their structure on the way.
struct Caller {
  const Problem *P = nullptr;
  // Plain doubles, although blocks may run on several threads: a pulled block adds only to the
  // columns of its own rows, and no two blocks share one.
  std::vector<double> L;
  // Atomic because blockfn may run on pool threads. Broken rules are counted in bad, and
  // expectclose requires the count to be 0.
  std::atomic<int32_t> bad{0}, calls{0};
  std::atomic<int32_t> lastblock{-1};
  int32_t failblock = -1, failcode = 0, panelfail = 0, pushcalls = 0;
  std::set<int32_t> types;  // command types seen (push side, calling thread only)
  std::vector<int32_t> pulltypes;  // per block, bits of pull command types

  double &at(int32_t r, int32_t s) { return L[static_cast<size_t>(r) * P->m + s]; }
  // Contribution of column c from entry pos on; only pairs whose smaller row is below hi.
  void column(int32_t c, int32_t pos, int32_t hi, const int32_t *sub, const int64_t *ptr,
              const int32_t *nzs, const double *val, const uint32_t *mask) {
    const double w = !mask || bitvec_test(mask, c) ? 1.0 : -1.0;
    // A pair belongs to the block that holds its smaller row. With rows 3, 9 and 20, pos 0 and hi
    // 10, this adds (3,3), (9,3), (20,3), (9,9) and (20,9) and leaves (20,20) to a later block.
    for (int32_t i = pos; i < nzs[c] && sub[ptr[c] + i] < hi; ++i)
      for (int32_t t = i; t < nzs[c]; ++t)
        at(sub[ptr[c] + t], sub[ptr[c] + i]) += w * val[ptr[c] + t] * val[ptr[c] + i];
  }
};

// Carries out the pull work of block b. region starts with the number of commands, which then
// follow back to back with lengths that depend on their type, so q must advance by exactly the
// size of the command just read. The mask arrives through aux, where run() puts it.
int32_t blockfn(void *user, cottont *, int32_t, int32_t b, int32_t, const int32_t *region,
                void *aux, const int32_t *nzs, const int64_t *ptr, const int32_t *sub,
                const double *val, int32_t e, int32_t ntrip, const int32_t *trip, void *, void *,
                void *, void *, void *, void *, void *, void *) {
  Caller &C = *static_cast<Caller *>(user);
  const Problem &P = *C.P;
  const uint32_t *mask = static_cast<const uint32_t *>(aux);
  ++C.calls;
  C.lastblock = b;
  if (b == C.failblock) return C.failcode;
  const int32_t lo = P.lo[b], hi = P.lo[b + 1];
  int32_t q = 1;
  // Takes w columns that share their last h rows, the topmost of which lies in this block. Rows
  // from hi on still receive contributions; only the smaller row of a pair is bound to the block.
  auto group = [&](int32_t w, int32_t h, const int32_t *cols) {
    for (int32_t t = 0; t < w; ++t) {
      const int32_t c = cols[t];
      if (h > nzs[c] || sub[ptr[c] + nzs[c] - h] < lo || sub[ptr[c] + nzs[c] - h] >= hi) ++C.bad;
      for (int32_t i = 0; i < h && t > 0; ++i)  // the same last h rows as the first
        if (sub[ptr[c] + nzs[c] - h + i] != sub[ptr[cols[0]] + nzs[cols[0]] - h + i]) ++C.bad;
      C.column(c, nzs[c] - h, hi, sub, ptr, nzs, val, mask);
    }
  };
  for (int32_t k = 0; k < region[0]; ++k) {
    const int32_t type = region[q];
    C.pulltypes[b] |= 1 << type;
    if (type == SPAAT_CMD_SINGLE) {
      const int32_t c = region[q + 1];
      for (int32_t t = 0; t < c; ++t) {
        const int32_t col = region[q + 2 + 2 * t], pos = region[q + 3 + 2 * t];
        // pos must name the column's first entry inside the block: its row is in lo..hi-1, and the
        // entry before it, if there is one, belongs to an earlier block.
        if (pos >= nzs[col] || sub[ptr[col] + pos] < lo || sub[ptr[col] + pos] >= hi) ++C.bad;
        if (pos > 0 && sub[ptr[col] + pos - 1] >= lo) ++C.bad;
        C.column(col, pos, hi, sub, ptr, nzs, val, mask);
      }
      q += 2 + 2 * c;
    } else if (type == SPAAT_CMD_DENSEGROUP) {
      group(region[q + 1], region[q + 2], region + q + 3);
      q += 3 + region[q + 1];
    } else if (type == SPAAT_CMD_GROUPS) {
      const int32_t g = region[q + 1];
      q += 2;
      for (int32_t t = 0; t < g; ++t) {
        group(region[q], region[q + 1], region + q + 2);
        q += 2 + region[q];
      }
    } else {
      ++C.bad;
      // Without a known length the next command cannot be located, so the walk ends here with an
      // error code.
      return 99;
    }
  }
  // Coupling: column s of the block gets x[r] y[s] over X rows r >= s for s in Y, and the mirror.
  if ((e > 0) != (trip != nullptr)) ++C.bad;
  for (int32_t t = 0; t < ntrip; ++t) {
    const int32_t k = trip[3 * t], px = trip[3 * t + 1], py = trip[3 * t + 2];
    for (int pass = 0; pass < 2; ++pass) {
      // Pass 0 takes the columns s from Y and the rows r from X, pass 1 the reverse. A pair
      // skipped in one pass because r < s is added in the other; a pair with r == s is added in
      // both, which gives the 2 * v of reference().
      const int32_t cnts = pass ? P.cx[k] : P.cy[k], cntr = pass ? P.cy[k] : P.cx[k];
      const int64_t ss = pass ? P.sx[k] + px : P.sy[k] + py, sr = pass ? P.sy[k] + py : P.sx[k] + px;
      const int32_t ps = pass ? px : py, pr = pass ? py : px;
      const std::vector<int32_t> &rs = pass ? P.rx : P.ry, &rr = pass ? P.ry : P.rx;
      const std::vector<double> &vs = pass ? P.vx : P.vy, &vr = pass ? P.vy : P.vx;
      if (ps > 0 && rs[ss - 1] >= lo) ++C.bad;  // position = entries of earlier blocks
      for (int64_t a = ss; a < ss + (cnts - ps) && rs[a] < hi; ++a)
        for (int64_t c = sr; c < sr + (cntr - pr); ++c)
          if (rr[c] >= rs[a]) C.at(rr[c], rs[a]) += vs[a] * vr[c];
    }
  }
  return 0;
}

// Carries out the push commands. pushoff locates each one, so an unknown type is counted and the
// loop can go on. A pushed column covers pairs in more than one block, hence m as the upper bound
// in the calls of column().
int32_t pushfn(void *user, cottont *, int32_t, int32_t, int32_t npush, const int64_t *pushoff,
               const int32_t *cmd, const uint32_t *mask, const int32_t *nzs, const int64_t *ptr,
               const int32_t *sub, const double *val) {
  Caller &C = *static_cast<Caller *>(user);
  const Problem &P = *C.P;
  ++C.pushcalls;
  const int32_t m = P.m;
  for (int32_t k = 0; k < npush; ++k) {
    const int32_t *c = cmd + pushoff[k];
    C.types.insert(c[0]);
    if (c[0] == SPAAT_CMD_DENSEGROUP) {
      // Only the shared suffix of c[2] rows is pushed. Pairs whose smaller row comes before it are
      // left to the blocks.
      for (int32_t t = 0; t < c[1]; ++t) C.column(c[3 + t], nzs[c[3 + t]] - c[2], m, sub, ptr, nzs, val, mask);
    } else if (c[0] == SPAAT_CMD_PUSHGROUPS) {
      // Each group is a width, a height and then a (column, position) pair per member. The first
      // member sets the height h0 and the others may start further down the same pattern: a member
      // of height 201 under h0 = 204 must match the last 201 rows of the first.
      const int32_t *g = c + 2;
      for (int32_t s = 0; s < c[1]; ++s) {
        const int32_t w = g[0], h0 = g[1], first = g[2];
        if (nzs[first] - g[3] != h0) ++C.bad;
        for (int32_t t = 0; t < w; ++t) {
          const int32_t col = g[2 + 2 * t], pos = g[3 + 2 * t];
          const int32_t h = nzs[col] - pos;
          if (h > h0) ++C.bad;
          for (int32_t i = 0; i < h && h <= h0; ++i)  // a suffix of the first member's rows
            if (sub[ptr[col] + pos + i] != sub[ptr[first] + nzs[first] - h + i]) ++C.bad;
          C.column(col, pos, m, sub, ptr, nzs, val, mask);
        }
        g += 2 + 2 * w;
      }
    } else if (c[0] == SPAAT_CMD_GLOBALDENSE) {
      // The layout is column count, row count, r row numbers, then two numbers per column, the
      // column first. A column need not fill the row list, only stay inside it, and expectflops
      // counts it with all r rows.
      const int32_t kc = c[1], r = c[2];
      std::set<int32_t> rows(c + 3, c + 3 + r);
      for (int32_t t = 0; t < kc; ++t) {
        const int32_t col = c[3 + r + 2 * t];
        for (int32_t i = 0; i < nzs[col]; ++i) C.bad += !rows.count(sub[ptr[col] + i]);
        C.column(col, 0, m, sub, ptr, nzs, val, mask);
      }
    } else if (c[0] == SPAAT_CMD_SINGLETONS) {
      // One-entry columns come first, with two numbers each. Then follows a section per block in
      // order, holding the two-entry columns whose smaller row lies in that block.
      const int32_t ns = c[1], nb = c[2];
      for (int32_t t = 0; t < ns; ++t) {
        const int32_t col = c[3 + 2 * t];
        if (nzs[col] != 1) ++C.bad;
        C.column(col, 0, m, sub, ptr, nzs, val, mask);
      }
      const int32_t *q = c + 3 + 2 * ns;
      for (int32_t b = 0; b < nb; ++b) {
        if (q[0] != b) ++C.bad;
        // In a block of one row the smaller row can only be lo[b], so a record needs just the slot
        // of the larger row, in q[2]. Wider blocks add the slot of the smaller row in q[3].
        const int32_t cnt = q[1], len = P.blocksize[b] == 1 ? 3 : 4;
        q += 2;
        for (int32_t t = 0; t < cnt; ++t, q += len) {
          const int32_t col = q[0];
          const int32_t r0 = sub[ptr[col]], r1 = sub[ptr[col] + 1];
          if (nzs[col] != 2 || r0 < P.lo[b] || r0 >= P.lo[b + 1]) ++C.bad;
          if (P.slotrow[P.slotstart[b] + q[2]] != r1) ++C.bad;
          if (len == 4 && P.slotrow[P.slotstart[b] + q[3]] != r0) ++C.bad;
          C.column(col, 0, m, sub, ptr, nzs, val, mask);
        }
      }
    } else {
      ++C.bad;
    }
  }
  return 0;
}

// Adds the weighted product of a dense panel to L. Kind 0 stores entry (t, j) at t * ld + j, the
// other kind at j * ld + t. The first counted columns take weight and the rest -weight, so one
// panel can hold both signs. rowidx has to ascend, or sums would land above the diagonal.
int32_t panelfn(void *user, cottont *, int32_t, int32_t kind, int32_t rows, int32_t cols,
                int32_t counted, const int32_t *rowidx, const double *panel, int32_t ld,
                double weight) {
  Caller &C = *static_cast<Caller *>(user);
  C.types.insert(kind == 0 ? 100 : 101);
  if (C.panelfail) return C.panelfail;
  for (int32_t j = 0; j < cols; ++j) {
    const double w = j < counted ? weight : -weight;
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t t = i; t < rows; ++t) {
        const double a = kind == 0 ? panel[static_cast<int64_t>(t) * ld + j] : panel[static_cast<int64_t>(j) * ld + t];
        const double b = kind == 0 ? panel[static_cast<int64_t>(i) * ld + j] : panel[static_cast<int64_t>(j) * ld + i];
        C.at(rowidx[t], rowidx[i]) += w * a * b;
      }
  }
  return 0;
}

// The start of a summary line: the name padded to 30 characters.
std::string line(const std::string &name) { return name + std::string(30 - name.size(), ' ') + ": "; }

struct SpaatTest : testing::Test {
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 4, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    math = mathenv_create(sys, buf);
    pool = cotton_create(sys, 4);
    ASSERT_NE(pool, nullptr);
    sysenv_setmsgcallback(sys, 0, &out, collect);
  }
  // The plan goes first and the context last, the reverse of creation. After a test has freed the
  // plan itself, plan is null here, because spaat_free clears the pointer.
  void TearDown() override {
    spaat_free(&plan);
    cotton_destroy(&pool);
    mathenv_destroy(&math);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  // Parts that a problem lacks are passed as null: the coupling arrays without items, and the slot
  // arrays when they are empty.
  void create(const Problem &P, int32_t pushmode, int32_t nthreads) {
    const bool e = P.e > 0;
    plan = spaat_create(sys, math, buf, nullptr, pushmode, nthreads, P.m, P.n, P.nzs.data(),
                        P.ptr.data(), P.sub.data(), P.e, e ? P.cx.data() : nullptr,
                        e ? P.sx.data() : nullptr, e ? P.rx.data() : nullptr,
                        e ? P.rcx.data() : nullptr, e ? P.rsx.data() : nullptr,
                        e ? P.ix.data() : nullptr, e ? P.cy.data() : nullptr,
                        e ? P.sy.data() : nullptr, e ? P.ry.data() : nullptr,
                        e ? P.rcy.data() : nullptr, e ? P.rsy.data() : nullptr,
                        e ? P.iy.data() : nullptr, static_cast<int32_t>(P.blocksize.size()),
                        P.blocksize.data(), P.slotcount.empty() ? nullptr : P.slotcount.data(),
                        P.slotstart.empty() ? nullptr : P.slotstart.data(),
                        P.slotrow.empty() ? nullptr : P.slotrow.data());
    ASSERT_NE(plan, nullptr);
  }
  // Runs the plan into a cleared L. The counters in C are not reset, so a test that checks them
  // takes a new Caller for each run. The mask is handed over twice, as the mask argument and as
  // the aux pointer that blockfn receives. Without usepush, panelfn gets the push work.
  int32_t run(const Problem &P, Caller &C, int32_t nthreads, bool usepush) {
    C.P = &P;
    C.L.assign(static_cast<size_t>(P.m) * P.m, 0.0);
    C.pulltypes.assign(P.blocksize.size(), 0);
    const uint32_t *mask = P.mask.empty() ? nullptr : P.mask.data();
    return spaat_compute(plan, pool, nthreads, mask, const_cast<uint32_t *>(mask), P.nzs.data(),
                         P.ptr.data(), P.sub.data(), P.scaled.data(), nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, &C, blockfn,
                         usepush ? pushfn : nullptr, panelfn);
  }
  // Push commands of the plan by type.
  std::vector<const int32_t *> pushcmds(int32_t type) const {
    std::vector<const int32_t *> v;
    for (int32_t k = 0; k < plan->npush; ++k)
      if (plan->cmd[plan->pushoff[k]] == type) v.push_back(plan->cmd + plan->pushoff[k]);
    return v;
  }
  // Flop counts by the rules: every column's full contribution h(h+1), except
  // that a push group of nearly equal columns and the global dense columns are
  // counted by their panels.
  void expectflops(const Problem &P) {
    double total = 0, push = 0;
    for (int32_t j = 0; j < P.n; ++j) total += static_cast<double>(P.nzs[j]) * (P.nzs[j] + 1);
    // A global dense column counts as if it filled the panel. For 380 entries in a panel of 393
    // rows, 380 * 381 = 144780 is taken off and 393 * 394 = 154842 put in its place.
    for (const int32_t *c : pushcmds(SPAAT_CMD_GLOBALDENSE)) {
      const double k = c[1], r = c[2];
      for (int32_t t = 0; t < c[1]; ++t) {
        const double h = P.nzs[c[3 + c[2] + 2 * t]];
        total -= h * (h + 1);
      }
      total += r * (r + 1) * k;
      push += r * (r + 1) * k;
    }
    // Members of a dense group have equal heights, so total needs no correction here.
    for (const int32_t *c : pushcmds(SPAAT_CMD_DENSEGROUP)) push += static_cast<double>(c[2]) * (c[2] + 1) * c[1];
    for (const int32_t *c : pushcmds(SPAAT_CMD_PUSHGROUPS)) {
      const int32_t *g = c + 2;
      for (int32_t s = 0; s < c[1]; ++s) {
        const double h0 = g[1];
        for (int32_t t = 0; t < g[0]; ++t) {
          const double h = P.nzs[g[2 + 2 * t]] - g[3 + 2 * t];
          // With h0 = 204 and h = 201, filling the column up to the group's height adds 204 * 205
          // - 201 * 202 = 1218.
          total += h0 * (h0 + 1) - h * (h + 1);
          push += h0 * (h0 + 1);
        }
        g += 2 + 2 * g[0];
      }
    }
    // The entry count decides, not how the column was made: a random column that drew one or two
    // rows is pushed as well, for 2 or 6 flops.
    if (!pushcmds(SPAAT_CMD_SINGLETONS).empty())
      for (int32_t j = 0; j < P.n; ++j)
        if (P.nzs[j] == 1 || P.nzs[j] == 2) push += static_cast<double>(P.nzs[j]) * (P.nzs[j] + 1);
    // An item with 3 X rows and 4 Y rows counts 3 * 5 + 4 * 4 = 31. With an empty Y side the same
    // 3 rows still count 3.
    for (int32_t k = 0; k < P.e; ++k)
      total += static_cast<double>(P.cx[k]) * (P.cy[k] + 1) + static_cast<double>(P.cy[k]) * (P.cx[k] + 1);
    // Equality works on doubles because the counts are whole numbers far below 2^53. Index 1 is
    // the total, 2 the pull part and 3 the push part.
    EXPECT_EQ(workcount_todouble(spaat_getworkcount(plan, 1)), total);
    EXPECT_EQ(workcount_todouble(spaat_getworkcount(plan, 3)), push);
    EXPECT_EQ(workcount_todouble(spaat_getworkcount(plan, 2)), total - push);
  }
  // The bound is relative to the largest reference entry, since cancellation can leave small
  // entries with a large relative error of their own.
  static void expectclose(const Problem &P, const Caller &C) {
    const std::vector<double> R = reference(P);
    double scale = 0, err = 0;
    for (double v : R) scale = std::max(scale, std::fabs(v));
    for (int32_t r = 0; r < P.m; ++r)
      for (int32_t s = 0; s <= r; ++s)
        err = std::max(err, std::fabs(R[static_cast<size_t>(r) * P.m + s] - C.L[static_cast<size_t>(r) * P.m + s]));
    EXPECT_LE(err, 1e-12 * scale);
    EXPECT_EQ(C.bad.load(), 0);
  }
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *math = nullptr;
  cottont *pool = nullptr;
  spaat *plan = nullptr;
  std::string out;
};

// Each case checks the plan's structure and flop counts, then runs it twice. Cases without pushfn
// use shapes with nested = 0, because panels cannot take groups of unequal height.
TEST_F(SpaatTest, PlannedProductMatchesTheReference) {
  struct Case {
    const char *name;
    Shape shape;
    Blocks blocks;
    int32_t threads, pushmode;
    bool slots, mask, usepush;
  };
  Shape full;
  full.dense = 40, full.identical = 40, full.nested = 40, full.single = 20, full.twin = 20;
  Shape serial = full;  // no nearly-equal push groups: the serial executor can run it
  serial.nested = 0;
  // One short of the 32 dense columns from which a global dense command is expected below.
  Shape fewdense = serial;
  fewdense.dense = 31;
  Shape coupled = full;
  coupled.items = 8;
  Shape wide;  // enough pull work for several parallel chunks
  wide.m = 1200, wide.dense = 31, wide.random = 2000;
  const Case cases[] = {
      {"everything, serial", full, SMALL, 1, 0, true, false, true},
      {"everything, 4 threads", full, SMALL, 4, 1, true, true, true},
      {"single-row blocks", full, ONES, 1, 1, true, false, true},
      {"mixed blocks, coupling", coupled, MIXED, 4, 0, false, false, true},
      {"one block, coupling", coupled, WHOLE, 1, 0, true, true, true},
      {"panels, pushmode 0", serial, SMALL, 1, 0, false, true, false},
      {"panels, pushmode 1", serial, MIXED, 1, 1, false, true, false},
      {"panels, pushmode 0, 4 threads", serial, ONES, 4, 0, false, false, false},
      {"panels, pushmode 1, 4 threads", serial, SMALL, 4, 1, false, false, false},
      {"31 dense columns", fewdense, SMALL, 1, 0, false, false, false},
      {"parallel chunks", wide, SMALL, 4, 0, false, true, false},
  };
  std::set<int32_t> seen;
  uint32_t seed = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Problem P = make(c.shape, c.blocks, c.slots, c.mask, seed++);
    create(P, c.pushmode, c.threads);
    const int32_t nb = static_cast<int32_t>(P.blocksize.size());
    EXPECT_EQ(plan->chunkbound[0], 0);
    EXPECT_EQ(plan->chunkbound[plan->nchunks], nb);
    if (c.threads == 1) {
      EXPECT_EQ(plan->nchunks, 1);
    }
    if (c.shape.m == 1200) {
      EXPECT_GT(plan->nchunks, 2);
    }
    EXPECT_EQ(pushcmds(SPAAT_CMD_GLOBALDENSE).size(), c.shape.dense >= 32 ? 1u : 0u);
    expectflops(P);
    // The block of untouched rows has no commands of its own.
    for (int32_t b = 0; b < nb; ++b)
      if (P.lo[b] == 40 && P.blocksize[b] == 7 && P.e == 0) {
        // A region without commands is just its count, 0, so the next region starts one integer
        // later.
        EXPECT_EQ(plan->cmd[plan->blockpull[b]], 0);
        if (b + 1 < nb) {
          EXPECT_EQ(plan->blockpull[b + 1], plan->blockpull[b] + 1);
        }
      }

    Caller C;
    EXPECT_EQ(run(P, C, c.threads, c.usepush), 0);
    expectclose(P, C);
    // A block without commands still gets its call.
    EXPECT_EQ(C.calls.load(), nb);
    // Run again: the plan is reusable.
    Caller D;
    EXPECT_EQ(run(P, D, c.threads, c.usepush), 0);
    expectclose(P, D);
    EXPECT_EQ(plan->count[12], 2);

    for (int32_t k = 0; k < plan->npush; ++k) seen.insert(plan->cmd[plan->pushoff[k]] + 10);
    for (int32_t bits : C.pulltypes)
      for (int32_t t = 0; t < 8; ++t)
        if (bits & (1 << t)) seen.insert(t);
    seen.insert(C.types.begin(), C.types.end());
    spaat_free(&plan);
  }
  // The fixture reaches every kind of work: pull 0, 1, 2; push 1, 3, 4, 6; both panel kinds.
  for (int32_t t : {0, 1, 2, 11, 13, 14, 16, 100, 101}) EXPECT_TRUE(seen.count(t)) << t;
}

TEST_F(SpaatTest, PlanIsTheSameAtEveryThreadCount) {
  // The dense and the pulled forms of a piece round differently: the choice
  // between them must not follow the thread count.
  Shape full;
  full.dense = 40, full.identical = 40, full.nested = 40, full.single = 20, full.twin = 20;
  Shape wide;
  wide.m = 1200, wide.dense = 40, wide.random = 2000;
  for (const Shape &shape : {full, wide}) {
    const Problem P = make(shape, SMALL, false, false, 5);
    // The push list, where each block's pull commands start, and the pull
    // and push flops.
    std::vector<int64_t> onethread;
    // 1 has to come first, as it fills the layout that the other counts are compared with.
    for (int32_t threads : {1, 4, 8}) {
      create(P, 0, threads);
      // The chunk bounds are not part of the layout, since they do follow the thread count.
      std::vector<int64_t> layout(plan->blockpull, plan->blockpull + plan->nblocks);
      layout.insert(layout.end(), plan->pushoff, plan->pushoff + plan->npush);
      for (int32_t k = 0; k < plan->npush; ++k) layout.push_back(plan->cmd[plan->pushoff[k]]);
      for (int32_t w : {2, 3}) layout.push_back(static_cast<int64_t>(workcount_todouble(&plan->work[w])));
      if (threads == 1) {
        // With an empty push list the comparison would say nothing about the choice between dense
        // and pulled forms.
        EXPECT_GT(plan->npush, 0) << "the fixture has dense work";
        onethread = layout;
      } else {
        EXPECT_EQ(layout, onethread) << shape.m << " rows, " << threads << " threads";
      }
      spaat_free(&plan);
    }
  }
}

TEST_F(SpaatTest, WithoutSlotListsShortColumnsGoThroughTheBlocks) {
  Shape s;
  s.random = 0, s.single = 30, s.twin = 30;
  const Problem P = make(s, SMALL, false, false, 77);
  create(P, 0, 1);
  // One- and two-entry columns are pushed by slot; without slot lists they stay in the pull
  // commands of the blocks.
  EXPECT_EQ(plan->npush, 0);
  Caller C;
  EXPECT_EQ(run(P, C, 1, false), 0);
  expectclose(P, C);
  EXPECT_EQ(C.pushcalls, 0);
  // No push phase: its timers stay untouched.
  EXPECT_EQ(plan->count[11], 0);
  EXPECT_EQ(plan->count[14], 0);
  EXPECT_EQ(plan->timer[14], 0);
  EXPECT_EQ(plan->count[13], 1);
  spaat_summary(plan);
  EXPECT_NE(out.find("\n* spaat summary\n\n** biinf\n" + line("Total flops")), std::string::npos);
  EXPECT_NE(out.find("\n** tinf\n" + line("Make")), std::string::npos);
  EXPECT_NE(out.find("\n" + line("Total")), std::string::npos);
  EXPECT_NE(out.find(line("  Pull")), std::string::npos);
  // The Push line depends on a push phase having run. FailuresStopTheRun checks the opposite case.
  EXPECT_EQ(out.find(line("  Push")), std::string::npos);
  EXPECT_NE(out.find(" (1)\n"), std::string::npos);
}

TEST_F(SpaatTest, FailuresStopTheRun) {
  Shape s = Shape();
  s.dense = 40;
  const Problem P = make(s, SMALL, false, false, 5);
  const int32_t nb = static_cast<int32_t>(P.blocksize.size());

  // One chunk: blocks in order, stop at the failing block, no push phase.
  create(P, 0, 1);
  ASSERT_GT(plan->npush, 0);
  Caller C;
  C.failblock = 3, C.failcode = 7;
  EXPECT_EQ(run(P, C, 1, true), 7);
  EXPECT_EQ(C.calls.load(), 4);
  EXPECT_EQ(C.lastblock.load(), 3);
  EXPECT_EQ(C.pushcalls, 0);
  EXPECT_EQ(plan->count[14], 0);

  // A failing panel function ends the push phase with its code.
  Caller D;
  D.panelfail = 5;
  // This reuses the plan of the failed run, so an aborted run must leave it usable. D fails no
  // block, and the push phase is therefore reached.
  EXPECT_EQ(run(P, D, 1, false), 5);
  spaat_summary(plan);
  EXPECT_NE(out.find(line("  Push")), std::string::npos);
  spaat_free(&plan);

  // Several chunks: the failing chunk skips its remaining blocks, the others run all of theirs.
  Shape w;
  w.m = 1200, w.dense = 31, w.random = 2000;
  const Problem Q = make(w, SMALL, false, false, 6);
  create(Q, 0, 4);
  ASSERT_GT(plan->nchunks, 2);
  // As the last block of its chunk, it leaves nothing to skip, so the call count is still the full
  // number of blocks.
  const int32_t fail = plan->chunkbound[1] - 1;  // not the last block of the plan
  Caller E;
  E.failblock = fail, E.failcode = 9;
  EXPECT_EQ(run(Q, E, 4, false), 9);
  EXPECT_EQ(E.calls.load(), static_cast<int32_t>(Q.blocksize.size()));
  Caller F;
  F.failblock = plan->chunkbound[1], F.failcode = 11;  // first block of the second chunk
  EXPECT_EQ(run(Q, F, 4, false), 11);
  // The failing block is counted, the rest of its chunk is not: a chunk of 10 blocks loses 9
  // calls.
  EXPECT_EQ(F.calls.load(), static_cast<int32_t>(Q.blocksize.size()) - (plan->chunkbound[2] - plan->chunkbound[1] - 1));
  (void)nb;
}

TEST_F(SpaatTest, OutOfMemoryGivesNullAndLeavesNothing) {
  // A registry-keeping context whose allocations can be cut off after any count.
  sysenv *dsys = sysenv_create(1, 1, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(dsys, nullptr);
  ASSERT_NE(dsys->memman->table, nullptr);
  Shape sh;
  sh.identical = 40, sh.single = 5, sh.twin = 5, sh.items = 4;
  const Problem P = make(sh, SMALL, true, false, 9);
  const bool e = true;
  spaat *made = nullptr;
  int32_t failures = 0;
  // Each round allows one allocation more than the last, so creation is cut off a little later
  // every time until it succeeds. The limit builds on the current serial because earlier rounds
  // have already used up numbers.
  for (int64_t k = 0; !made && k < 100; ++k) {
    uint64_t before, peak, after;
    sysenv_getmemusage(dsys, &before, &peak);
    dsys->memman->maxallocs = static_cast<int64_t>(dsys->memman->table->serial) + k;
    made = spaat_create(dsys, math, buf, nullptr, 0, 1, P.m, P.n, P.nzs.data(), P.ptr.data(),
                        P.sub.data(), P.e, e ? P.cx.data() : nullptr, P.sx.data(), P.rx.data(),
                        P.rcx.data(), P.rsx.data(), P.ix.data(), P.cy.data(), P.sy.data(),
                        P.ry.data(), P.rcy.data(), P.rsy.data(), P.iy.data(),
                        static_cast<int32_t>(P.blocksize.size()), P.blocksize.data(),
                        P.slotcount.data(), P.slotstart.data(), P.slotrow.data());
    if (!made) {
      ++failures;
      sysenv_getmemusage(dsys, &after, &peak);
      // Equal usage means that the failed creation gave back what it had taken up to that point.
      EXPECT_EQ(after, before) << k;
    }
  }
  // Shows that the limit took effect at several different points of the creation.
  EXPECT_GT(failures, 5);
  ASSERT_NE(made, nullptr);
  dsys->memman->maxallocs = -1;
  spaat_free(&made);
  sysenv_destroy(&dsys);
}

TEST_F(SpaatTest, EmptyProblem) {
  const int32_t none = 0;
  for (int32_t threads : {1, 4}) {
    plan = spaat_create(sys, math, buf, nullptr, 0, threads, 0, 0, &none, nullptr, &none, 0,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, 0, &none, nullptr, nullptr, nullptr);
    ASSERT_NE(plan, nullptr);
    // One thread still gets a single, empty chunk, while four threads get none.
    EXPECT_EQ(plan->nchunks, threads == 1 ? 1 : 0);
    EXPECT_EQ(plan->npush, 0);
    EXPECT_EQ(workcount_todouble(spaat_getworkcount(plan, 1)), 0.0);
    Caller C;
    // blockfn reads the block bounds through P, so an unexpected call would crash here instead of
    // passing unnoticed.
    C.P = nullptr;
    EXPECT_EQ(spaat_compute(plan, pool, threads, nullptr, nullptr, &none, nullptr, &none, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            &C, blockfn, nullptr, panelfn),
              0);
    EXPECT_EQ(C.calls.load(), 0);
    EXPECT_EQ(spaat_gettimer(plan, 13) >= 0, true);
    spaat_free(&plan);
    EXPECT_EQ(plan, nullptr);
  }
}

using SpaatDeathTest = SpaatTest;

TEST_F(SpaatDeathTest, SerialExecutorRefusesGroupsItCannotPanel) {
  Shape s;
  s.identical = 40, s.nested = 40, s.random = 50;
  const Problem P = make(s, SMALL, false, false, 3);
  create(P, 0, 1);
  // The check below needs a plan that really holds a group of unequal heights.
  ASSERT_FALSE(pushcmds(SPAAT_CMD_PUSHGROUPS).empty());
  Caller C;
  // EXPECT_EXIT runs the statement in a child process, so plan and C are unchanged in this one and
  // the plan can still be freed.
  EXPECT_EXIT(run(P, C, 1, false), testing::ExitedWithCode(255), "Assertion failed at src/math/spaat");
  // A dense group with columns of weight -1 has no panel under pushmode 1.
  spaat_free(&plan);
  Shape t;
  t.identical = 40, t.random = 20;  // random columns span the rows: the group is not globally dense
  Problem Q = make(t, WHOLE, false, true, 4);
  // A mask that is present with no bit set gives each column weight -1, whereas an empty vector
  // would mean +1.
  std::fill(Q.mask.begin(), Q.mask.end(), 0u);
  create(Q, 1, 1);
  ASSERT_FALSE(pushcmds(SPAAT_CMD_DENSEGROUP).empty());
  Caller D;
  EXPECT_EXIT(run(Q, D, 1, false), testing::ExitedWithCode(255), "Assertion failed");
  EXPECT_EXIT(spaat_compute(plan, nullptr, 1, nullptr, nullptr, Q.nzs.data(), Q.ptr.data(),
                            Q.sub.data(), Q.val.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, &D, blockfn, nullptr, panelfn),
              testing::ExitedWithCode(255), "Assertion failed");
}

}  // namespace spaat_test_cpp
