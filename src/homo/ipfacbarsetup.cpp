/*
 * Plans the work on the semidefinite rows and leaves the plan in the factor object. A first sweep
 * sorts each row's blocks by size, finds the sparse prefix, cuts the row into items and estimates
 * its cost. The totals from that sweep size the singleton and union arrays, which later loops fill
 * using the same block order. All sweeps share one mark array, which has to be clear again
 * whenever a row is finished. The row costs and item counts also decide which of the two schedule
 * classes a row joins.
 */
#include "homo/ipfacbarsetup.h"

#include <algorithm>
#include <vector>

#include "cpub/sysenv.h"
#include "cpub/workcount.h"
#include "homo/ipfac.h"
#include "math/kosm.h"

namespace {

const char *const kSrc = "src/homo/ipfacbarsetup";

// Size class of a block of e entries: ceil(log2 e), 0 below 2.
int32_t sizeclass(int64_t e) {
  // For e = 5 the loop passes 1, 2 and 4 and stops at 8, giving class 3; e = 4 gives 2. Class 0 is
  // left to blocks of fewer than two entries, so sorting by class brings the singletons ahead of
  // the larger blocks.
  int32_t c = 0;
  while (e >= 2 && (int64_t{1} << c) < e) ++c;
  return c;
}

// Items, singletons and cost of one row, blocks taken in the sorted order.
struct rowplan {
  int32_t nsingle = 0;
  // Item i covers the sorted positions bounds[i] up to but not including bounds[i + 1]. Item 0 is
  // reserved for the singletons and is empty when the row starts with a larger block.
  std::vector<int32_t> bounds;
  int64_t cost = 0;
};

}  // namespace

// Allocation comes in two rounds because the singleton, prefix and union totals are known only
// after the row loop. On failure the scratch arrays are freed, while arrays already attached to f
// stay there.
int32_t ipfac_setupbarschur(ipfac *f, const kosm *a) {
  sysenv *sys = f->sys;
  const int32_t nr = f->numbarrows;
  int64_t B = 0;
  int32_t maxdim = 0;
  for (int32_t j = 0; j < nr; ++j) {
    B += kosm_getrownumblocks(a, j);
    maxdim = std::max(maxdim, kosm_getrowdim(a, j));
  }
  sysenv_assert(sys, kSrc, __LINE__, B >= 0);
  f->barptr1 = f->barptr2 = nullptr;
  // No request has length zero, so the null checks below never have to interpret the result of an
  // empty one.
  const auto one = [](int64_t n) { return static_cast<size_t>(std::max<int64_t>(n, 1)); };
  // The running offsets rely on a cleared entry 0, since the row loop writes only entry j + 1 from
  // entry j.
  f->barblkstart = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, one(nr + 1));
  f->barblkorder = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, one(B));
  f->barnitems = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, one(nr + 1));
  f->baritemoff = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, one(nr + 1));
  f->baritembound = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, one(B + 2 * int64_t{nr}));
  f->barsinglestart = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, one(nr + 1));
  f->barsparsestart = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, one(nr + 1));
  f->barschedrow = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, one(nr + 1));
  f->barwork32 = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, one(nr));
  f->barwork64 = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, one(nr));
  f->barworkblk = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, one(B));
  const int64_t maxpacked = kosm_packedsize(maxdim);
  // Sized for the largest row and reused by all of them, so a position left marked by one row
  // would be missing from the next row's union.
  int32_t *mark = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, one(maxpacked));
  int32_t *colmark = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, one(maxdim));
  int64_t *rowcost = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, one(nr));
  int32_t *vrow = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, one(nr));
  int64_t *urow = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, one(nr));
  auto release = [&]() {
    sysenv_free(sys, kSrc, __LINE__, mark);
    sysenv_free(sys, kSrc, __LINE__, colmark);
    sysenv_free(sys, kSrc, __LINE__, rowcost);
    sysenv_free(sys, kSrc, __LINE__, vrow);
    sysenv_free(sys, kSrc, __LINE__, urow);
  };
  if (!f->barblkstart || !f->barblkorder || !f->barnitems || !f->baritemoff ||
      !f->baritembound || !f->barsinglestart || !f->barsparsestart || !f->barschedrow ||
      !f->barwork32 || !f->barwork64 || !f->barworkblk || !mark || !colmark || !rowcost ||
      !vrow || !urow) {
    release();
    return 1;
  }
  const bool parallel = f->numthreads >= 2;
  workcount total;
  workcount_init(&total);
  int64_t nsingletotal = 0, nsparsetotal = 0, utotal = 0;
  for (int32_t j = 0; j < nr; ++j) {
    const int32_t nb = kosm_getrownumblocks(a, j), d = kosm_getrowdim(a, j);
    const int64_t P = kosm_packedsize(d);
    const int64_t b0 = f->barblkstart[j];
    f->barblkstart[j + 1] = b0 + nb;
    int32_t *order = f->barblkorder + b0;
    // Blocks by size class, stable within a class.
    std::vector<std::pair<int32_t, int32_t>> keyed(static_cast<size_t>(nb));
    for (int32_t k = 0; k < nb; ++k) {
      int32_t col;
      int64_t e;
      kosm_getblock(a, j, k, &col, &e);
      const int32_t c = sizeclass(e);
      sysenv_assert(sys, kSrc, __LINE__, c < 64);
      keyed[k] = {c, k};
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &x, const auto &y) { return x.first < y.first; });
    for (int32_t k = 0; k < nb; ++k) order[k] = keyed[k].second;
    // Sparse prefix: the blocks whose union stays below half the triangle.
    int64_t U = 0;
    int32_t v = 0;
    int64_t Uv = 0;
    for (int32_t t = 0; t < nb; ++t) {
      kosm_markpattern(a, j, order[t], mark, &U, nullptr, nullptr);
      // The test v == t makes this a true prefix: once a block fails, no later one can extend it.
      // With P = 10 a union of 4 positions passes (8 < 10) and one of 5 does not.
      if (2 * U < P && v == t) v = t + 1, Uv = U;
    }
    // The item loop marks the same blocks again and counts new positions per block, so it must
    // start from a clear array.
    for (int32_t t = 0; t < nb; ++t) kosm_unmarkpattern(a, j, order[t], mark);
    vrow[j] = v;
    urow[j] = Uv;
    // Items and cost.
    rowplan rp;
    rp.bounds = {0, 0};
    int64_t s = 0, q = 0, entries = 0, budget = 0, usize = 0, udiag = 0;
    bool singles = true;
    for (int32_t t = 0; t < nb; ++t) {
      const int32_t k = order[t];
      int32_t col;
      int64_t e;
      kosm_getblock(a, j, k, &col, &e);
      std::vector<int32_t> rr(static_cast<size_t>(std::max<int64_t>(e, 1))),
          cc(static_cast<size_t>(std::max<int64_t>(e, 1)));
      kosm_getblockdata(a, j, k, rr.data(), cc.data(), nullptr);
      std::vector<int32_t> nrow(static_cast<size_t>(std::max<int64_t>(e, 1))),
          ncol(static_cast<size_t>(std::max<int64_t>(e, 1)));
      int64_t nnew = 0;
      kosm_markpattern(a, j, k, mark, &nnew, nrow.data(), ncol.data());
      for (int64_t x = 0; x < nnew; ++x) udiag += nrow[x] == ncol[x];
      usize += nnew;
      // Compressed pattern: the distinct columns of the symmetric block.
      int64_t ncols = 0, counted = 0;
      for (int64_t x = 0; x < e; ++x) {
        for (int32_t idx : {rr[x], cc[x]}) {
          if (!colmark[idx]) colmark[idx] = 1, ++ncols;
          if (rr[x] == cc[x]) break;
        }
        // An off-diagonal entry stands for itself and its mirror image, hence counts twice.
        counted += rr[x] == cc[x] ? 1 : 2;
      }
      for (int64_t x = 0; x < e; ++x) colmark[rr[x]] = colmark[cc[x]] = 0;
      const bool single = e == 1;
      if (singles && single) {
        ++rp.bounds[1];
        ++rp.nsingle;
      } else if (singles) {
        singles = false;
        // The first larger block opens a new item. Two singletons followed by three blocks that
        // stay together go from {0, 2} through {0, 2, 2} to {0, 2, 5}.
        rp.bounds.push_back(rp.bounds.back());
        budget = kIpfacBarItemCost + s + 2 * q;
      }
      // The cost follows the triangle of block pairs: usize and udiag are the union of the blocks
      // so far, so a later block is charged for more positions than an earlier one of equal size.
      s += 2 * static_cast<int64_t>(d) * counted;
      s += 2 * ncols * udiag + (4 * ncols + 1) * (usize - udiag);
      entries += e;
      // Sums the running entry count, so blocks of 1, 1 and 4 entries give 1 + 2 + 6 = 9.
      q += entries;
      if (!singles) {
        ++rp.bounds.back();
        // An item closes after the block that reaches the budget, so it holds at least one block.
        // The budget then moves on by one step only; after a block worth several steps, the
        // following blocks close their items at once until it has caught up.
        if (parallel && s + 2 * q >= budget) {
          rp.bounds.push_back(rp.bounds.back());
          budget += kIpfacBarItemCost;
        }
      }
    }
    for (int32_t t = 0; t < nb; ++t) kosm_unmarkpattern(a, j, order[t], mark);
    rp.cost = s + 2 * q;
    int32_t nitems = static_cast<int32_t>(rp.bounds.size()) - 1;
    // A cut made after the last block leaves an empty item at the end, which is dropped. A row
    // without blocks keeps its single empty item.
    if (nitems >= 2 && rp.bounds[nitems] == rp.bounds[nitems - 1]) {
      rp.bounds.pop_back();
      --nitems;
    }
    sysenv_assert(sys, kSrc, __LINE__, rp.bounds.front() == 0 && rp.bounds.back() == nb);
    sysenv_assert(sys, kSrc, __LINE__, rp.nsingle <= nb);
    rowcost[j] = rp.cost;
    workcount_addi64(&total, rp.cost);
    f->barnitems[j] = nitems;
    const int64_t off = f->baritemoff[j];
    // A row has at most one item per block plus the singleton item, thus at most nb + 2 bounds;
    // summed over the rows that is the allocated length.
    sysenv_assert(sys, kSrc, __LINE__, off + nitems + 1 <= B + 2 * int64_t{nr});
    std::copy(rp.bounds.begin(), rp.bounds.end(), f->baritembound + off);
    f->baritemoff[j + 1] = off + nitems + 1;
    f->barsinglestart[j + 1] = f->barsinglestart[j] + rp.nsingle;
    f->barsparsestart[j + 1] = f->barsparsestart[j] + v;
    nsingletotal += rp.nsingle;
    nsparsetotal += v;
    utotal += Uv;
  }
  workcount_copy(&f->flops[16], &total);
  // Schedule: cheap rows and rows split into many items run one after
  // another; the others run one row per task.
  f->barnsched = 2;
  int32_t at = 0;
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (int32_t j = 0; j < nr; ++j) {
      // With one thread all rows are serial. Pass 0 collects the serial rows and pass 1 the
      // others, both in row order: if rows 1 and 2 of four are serial, barschedrow is 1, 2, 0, 3
      // and barsched 0, 2, 4.
      const bool serial = !parallel || rowcost[j] < kIpfacBarSerialCost ||
                          f->barnitems[j] >= 2 * f->numthreads;
      if (serial == (pass == 0)) f->barschedrow[at++] = j;
    }
    f->barsched[pass + 1] = at;
  }
  f->barsched[0] = 0;
  // Singletons.
  f->barsinglerow = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, one(nsingletotal));
  f->barsinglecol = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, one(nsingletotal));
  f->barsingleval = sysenv_allocn<double>(sys, kSrc, __LINE__, one(nsingletotal));
  f->barunionpos = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, one(nr + nsparsetotal));
  f->barunionrow = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, one(utotal));
  f->barunioncol = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, one(utotal));
  if (!f->barsinglerow || !f->barsinglecol || !f->barsingleval || !f->barunionpos ||
      !f->barunionrow || !f->barunioncol) {
    release();
    return 1;
  }
  for (int32_t j = 0; j < nr; ++j) {
    const int32_t *order = f->barblkorder + f->barblkstart[j];
    // The first nsingle sorted positions are exactly the leading one-entry blocks, so each call
    // writes one triple at x.
    for (int64_t t = 0; t < f->barsinglestart[j + 1] - f->barsinglestart[j]; ++t) {
      const int64_t x = f->barsinglestart[j] + t;
      kosm_getblockdata(a, j, order[t], f->barsinglerow + x, f->barsinglecol + x,
                        f->barsingleval + x);
    }
  }
  // Union patterns of the sparse prefixes: unionpos[sparsestart[j] + t] is
  // the running total after row j's first t sparse blocks (the last entry of
  // a row is the first of the next).
  int64_t running = 0;
  for (int32_t j = 0; j < nr; ++j) {
    const int32_t *order = f->barblkorder + f->barblkstart[j];
    const int64_t base = f->barsparsestart[j];
    const int32_t v = vrow[j];
    // Prefixes of 2 and 1 blocks with union sizes 3, 5 and then 2 give positions 0, 3, 5, 7; the 5
    // closes row 0 and opens row 1.
    f->barunionpos[base] = running;
    int64_t u = 0;
    for (int32_t t = 0; t < v; ++t) kosm_unmarkpattern(a, j, order[t], mark);
    for (int32_t t = 0; t < v; ++t) {
      kosm_markpattern(a, j, order[t], mark, &u, f->barunionrow + running,
                       f->barunioncol + running);
      f->barunionpos[base + t + 1] = running + u;
    }
    for (int32_t t = 0; t < v; ++t) kosm_unmarkpattern(a, j, order[t], mark);
    // The storage was sized from the first sweep, so this walk has to find the same union.
    sysenv_assert(sys, kSrc, __LINE__, u == urow[j]);
    running += u;
  }
  sysenv_assert(sys, kSrc, __LINE__, running == utotal);
  release();
  return 0;
}
