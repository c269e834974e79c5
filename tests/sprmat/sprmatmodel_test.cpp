// Randomized model test: long random sequences of operations on both store
// twins, compared after every step with a std::map of the matrix entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <type_traits>
#include <vector>

#include "cpub/sysenv.h"
#include "sprmattwins.h"

namespace sprmatmodel_test_cpp {

using Key = std::pair<int64_t, int64_t>;
using Entries = std::map<Key, double>;

// Empty fixture that only carries the twin type, so each test below runs once for twin32 and once
// for twin64. The state lives in Driver instead, because one test builds many matrices, each with
// its own environment and seed.
template <class T>
class SprmatModel : public testing::Test {};
using Twins = testing::Types<twin32, twin64>;
TYPED_TEST_SUITE(SprmatModel, Twins);

// A store call that must succeed, except that under fault injection an
// allocation failure (6) ends the step with the model left as it was.
#define OK(expr)                    \
  do {                              \
    const int32_t r_ = (expr);      \
    if (faulty && r_ == 6) {        \
      failed = true;                \
      return;                       \
    }                               \
    ASSERT_EQ(r_, 0) << #expr;      \
  } while (0)

// Holds one store matrix and its model side by side. step() applies one random operation to both,
// the store first, so that a failed call returns before the model is touched; compareall() then
// checks that they agree. A fatal assertion or a failed OK only leaves the member function it
// stands in, so callers must look at HasFatalFailure() or at failed before they go on.
template <class T>
struct Driver {
  using I = typename T::I;
  using S = typename T::S;

  sysenv *sys = nullptr;
  S *a = nullptr;
  std::mt19937 rng;
  // The model's own dimensions, changed by hand wherever the store's are; a test that appends
  // outside step() must set them itself.
  int64_t nrow = 0, ncol = 0;
  // Holds nonzero entries only, so its size is the entry count the store should report.
  Entries e;
  uint64_t baseline = 0, peak = 0;

  // Fault injection: with alloclimit >= 0 the memory manager fails every
  // allocation after the first alloclimit ones.
  bool faulty = false;
  bool failed = false;   // the last step met an allocation failure
  bool partial = false;  // the last step may stop after changing some vectors

  // Leaves a null when the environment or the matrix can't be created, which is expected under a
  // small alloclimit; callers test a before use. Odd seeds also run with a setextra value of 3,
  // even seeds without that call.
  explicit Driver(uint32_t seed, int64_t alloclimit = -1) : rng(seed), faulty(alloclimit >= 0) {
    // Debug level 1: the memory manager counts the bytes in use.
    sys = sysenv_create(1, 1, alloclimit, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!sys) return;
    sysenv_getmemusage(sys, &baseline, &peak);
    a = T::create(sys, 5, 4);
    if (a && seed % 2) T::setextra(a, 3);
  }
  // Runs for half-built drivers too, so a creation that failed part way is also checked for leaks.
  // The matrix goes before the count is read, the environment after it.
  ~Driver() {
    if (!sys) return;
    T::free(&a);
    uint64_t now = 0;
    sysenv_getmemusage(sys, &now, &peak);
    EXPECT_EQ(now, baseline) << "bytes left allocated";
    sysenv_destroy(&sys);
  }

  // A number from 0 to n - 1. n must be positive, since zero would divide by zero; callers either
  // test the dimension first or add one to it.
  int64_t pick(int64_t n) { return static_cast<int64_t>(rng() % static_cast<uint64_t>(n)); }
  // A nonzero multiple of 1/8 between -125 and 125. Such values are exact in binary, so the
  // comparisons can use plain equality; zero is drawn again because in the model it means that no
  // entry exists.
  double value() {
    double v = 0.0;
    while (v == 0.0) v = static_cast<double>(pick(2001) - 1000) / 8.0;
    return v;
  }
  // k distinct numbers below n, in random order.
  std::vector<I> distinct(int64_t n, int64_t k) {
    // Shuffles the whole range and cuts it, so a k above n yields all n numbers, and k equal to n
    // gives a random permutation.
    std::vector<I> all(n);
    std::iota(all.begin(), all.end(), I{0});
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(std::min(n, k));
    return all;
  }

  // The model's vector k: rows (rows true) or columns, by increasing index.
  std::vector<std::pair<int64_t, double>> modelvec(bool rows, int64_t k) {
    std::vector<std::pair<int64_t, double>> v;
    // The map is ordered by row, then column. With one of them fixed the other still comes out
    // ascending, so the result needs no sort for rows or for columns.
    for (auto &[p, x] : e)
      if ((rows ? p.first : p.second) == k) v.push_back({rows ? p.second : p.first, x});
    return v;
  }
  // Goes before the set() calls when a vector is replaced as a whole; otherwise old entries at
  // indices the new vector lacks would stay in the model.
  void erasevec(bool rows, int64_t k) {
    std::erase_if(e, [&](auto &kv) { return (rows ? kv.first.first : kv.first.second) == k; });
  }
  // Writes one entry, or deletes it when v is zero, as the store is expected to do. idx counts
  // along the vector k.
  void set(bool rows, int64_t k, int64_t idx, double v) {
    Key p = rows ? Key{k, idx} : Key{idx, k};
    if (v < 0.0 || v > 0.0)
      e[p] = v;
    else
      e.erase(p);
  }
  // Renumbers one dimension of the model through map (-1: entry removed).
  void renumber(bool rows, const std::vector<int64_t> &map) {
    Entries out;
    for (auto &[p, x] : e) {
      int64_t r = p.first, c = p.second;
      // A reference to the coordinate being renumbered, so that assigning t changes r or c for the
      // insertion below.
      int64_t &t = rows ? r : c;
      if (map[t] < 0) continue;
      t = map[t];
      out[{r, c}] = x;
    }
    e.swap(out);
  }

  // After a failed step that may have changed part of the matrix, the model
  // takes the store's contents (read without allocating).
  void resync() {
    // From here on the store defines the expected contents, so the next compareall() can only find
    // inner inconsistencies, not lost entries. That is why it is kept for steps marked partial.
    e.clear();
    for (int64_t i = 0; i < nrow; ++i)
      for (int64_t j = 0; j < ncol; ++j) {
        double v = 0.0;
        T::getentry(a, static_cast<I>(i), static_cast<I>(j), &v);
        if (v != 0.0) e[{i, j}] = v;
      }
  }

  // Reads every position, absent ones included, so stray entries are found as well as missing
  // ones. The cost grows with nrow times ncol, which is one reason to keep the matrices small.
  void compareall() {
    // Under fault injection the check itself may report 6; that says nothing about the matrix, and
    // the comparison goes on.
    const int32_t rc = T::check(__FILE__, __LINE__, a);
    if (!(faulty && rc == 6)) {
      ASSERT_EQ(rc, 0);
    }
    ASSERT_EQ(a->numrow, nrow);
    ASSERT_EQ(a->numcol, ncol);
    // The entry count the store keeps, against a walk of its vectors.
    const int64_t d = a->orient ? a->numcol : a->numrow;
    int64_t walked = 0;
    for (int64_t k = 0; k < d; ++k) walked += a->ptre[k] - a->ptrb[k];
    ASSERT_EQ(a->live, walked);
    for (int64_t i = 0; i < nrow; ++i)
      for (int64_t j = 0; j < ncol; ++j) {
        // Starts at a value other than zero, so a getentry that succeeds without writing its
        // result is noticed at an absent entry.
        double v = -1.0;
        ASSERT_EQ(T::getentry(a, static_cast<I>(i), static_cast<I>(j), &v), 0);
        auto it = e.find({i, j});
        ASSERT_EQ(v, it == e.end() ? 0.0 : it->second) << "at (" << i << ", " << j << ")";
      }
  }

  // Compares one vector read from the store with the model's. An allocation failure sets failed
  // and returns from here only, so the caller has to test failed.
  void comparevec(bool rows, int64_t k) {
    I len = -1;
    const int64_t tdim = rows ? ncol : nrow;
    // One element more than needed keeps the buffers from being empty, for which data() may return
    // null. The same + 1 recurs in the steps below.
    std::vector<I> idx(tdim + 1);
    std::vector<double> val(tdim + 1);
    OK(T::getvec(a, rows ? 1 : 0, static_cast<I>(k), &len, idx.data(), val.data()));
    std::vector<std::pair<int64_t, double>> got;
    for (I t = 0; t < len; ++t) got.push_back({idx[t], val[t]});
    // The store may return a vector's entries in any order; the model's are ascending.
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, modelvec(rows, k));
    I nz = -1;
    OK((rows ? T::getrownumnz : T::getcolnumnz)(a, static_cast<I>(k), &nz));
    ASSERT_EQ(nz, len);
  }

  // A vector set, for the 32-bit store at times by the callers' inline
  // paths: in place into free slots, or by the quick copy.
  int32_t setvec(int32_t flag, I k, I cnt, const I *idx, const double *vals) {
    // The branch is discarded for the 64-bit twin, where the sprmat32 calls would not compile with
    // its matrix type.
    if constexpr (std::is_same_v<S, sprmat32>) {
      int32_t *sub = nullptr;
      double *val = nullptr;
      // freeslots hands out pointers into the store's own arrays. They are filled first, and
      // takeslots then makes the cnt entries part of vector k. When no slots are given, control
      // falls through to the other ways of setting the vector.
      if (pick(2) && sprmat32_freeslots(a, flag, k, cnt, &sub, &val)) {
        std::copy_n(idx, cnt, sub);
        std::copy_n(vals, cnt, val);
        sprmat32_takeslots(a, k, cnt);
        return 0;
      }
      if (pick(2) && sprmat32_setvecquick(a, flag, k, cnt, idx, vals)) return 0;
    }
    return T::setvec(a, flag, k, cnt, idx, vals);
  }

  // Draws a side, rows or columns, and an operation. dim is the number of vectors on that side and
  // tdim the length of each. Operations 25 to 30 fold into 0, so single-entry writes come up in 9
  // of 31 steps.
  void step() {
    failed = partial = false;
    const bool rows = pick(2) == 0;
    const int64_t dim = rows ? nrow : ncol, tdim = rows ? ncol : nrow;
    int64_t op = pick(31);
    if (op >= 25) op = 0;  // weigh single-entry writes up
    switch (op) {
      case 0:
      case 1:
      case 2: {  // single-entry writes, some under the tolerance
        if (!nrow || !ncol) break;
        const int64_t n = 1 + pick(6);
        std::vector<I> ri, ci;
        std::vector<double> vi;
        for (int64_t t = 0; t < n; ++t) {
          ri.push_back(static_cast<I>(pick(nrow)));
          ci.push_back(static_cast<I>(pick(ncol)));
          const int64_t kind = pick(6);
          // Both small values lie below the tolerance of 1e-9 in magnitude, while value() never
          // gives less than 0.125, so no entry is near the limit.
          vi.push_back(kind == 0 ? 1e-12 : kind == 1 ? -1e-10 : value());
        }
        const double tol = 1e-9;
        if (n == 1)
          OK(T::putentry(a, ri[0], ci[0], tol, vi[0]));
        else
          OK(T::putentrylist(a, n, ri.data(), ci.data(), vi.data(), tol));
        // Positions may repeat within a list, and the model applies them in order, so the last one
        // wins: 4.5 followed by 1e-12 at the same place leaves no entry.
        for (int64_t t = 0; t < n; ++t)
          set(true, ri[t], ci[t], std::fabs(vi[t]) <= tol ? 0.0 : vi[t]);
        break;
      }
      case 3:
      case 4: {  // whole-vector put, set or gather
        if (!dim) break;
        const I k = static_cast<I>(pick(dim));
        auto idx = distinct(tdim, pick(6));
        std::vector<double> vals(idx.size()), dense(tdim + 1, 0.0);
        const int64_t how = pick(3);
        // Put and gather get an explicit zero about one time in four, which must not be stored.
        // Set (how 1) gets nonzeros only.
        for (auto &v : vals) v = how == 1 || pick(4) ? value() : 0.0;
        for (size_t t = 0; t < idx.size(); ++t) dense[idx[t]] = vals[t];
        const I cnt = static_cast<I>(idx.size());
        const int32_t flag = rows ? 1 : 0;
        int32_t r = 0;
        if (how == 0) r = T::putvec(a, flag, k, cnt, idx.data(), vals.data());
        if (how == 1) r = setvec(flag, k, cnt, idx.data(), vals.data());
        if (how == 2) r = T::gathervec(a, flag, k, cnt, idx.data(), dense.data());
        // One check for all three ways, placed before the model changes, so a failed call leaves
        // the old vector in both.
        OK(r);
        erasevec(rows, k);
        for (size_t t = 0; t < idx.size(); ++t) set(rows, k, idx[t], vals[t]);
        break;
      }
      case 5: {  // row list
        if (!nrow || !ncol) break;
        auto list = distinct(nrow, 1 + pick(3));
        std::vector<I> lengths, idx;
        std::vector<int64_t> starts;
        std::vector<double> vals;
        for (size_t t = 0; t < list.size(); ++t) {
          auto cols = distinct(ncol, pick(5));
          starts.push_back(static_cast<int64_t>(idx.size()));
          lengths.push_back(static_cast<I>(cols.size()));
          for (I c : cols) {
            idx.push_back(c);
            vals.push_back(value());
          }
          idx.push_back(0);  // a gap between the rows' stretches
          vals.push_back(99.0);
        }
        OK(T::putrowlist(a, static_cast<I>(list.size()), list.data(), lengths.data(),
                                starts.data(), idx.data(), vals.data()));
        // The listed rows are distinct, so all can be emptied first and then refilled in one pass.
        for (I r : list) erasevec(true, r);
        for (size_t t = 0; t < list.size(); ++t)
          for (I s = 0; s < lengths[t]; ++s)
            set(true, list[t], idx[starts[t] + s], vals[starts[t] + s]);
        break;
      }
      case 6: {  // clear listed vectors, or all
        // Set before the calls, because OK returns at once on a failure and the flag must already
        // tell the caller to resync.
        partial = true;
        if (pick(8) == 0) {
          OK(T::clear(a));
          e.clear();
          break;
        }
        auto list = distinct(dim, pick(3));
        OK((rows ? T::clearrows : T::clearcols)(a, static_cast<I>(list.size()), list.data()));
        for (I k : list) erasevec(rows, k);
        break;
      }
      case 7:
      case 8: {  // vector reads and index counts
        if (!dim) break;
        const int64_t k = pick(dim);
        comparevec(rows, k);
        // comparevec returned early, but only from itself; the step has to end here as well.
        if (failed) return;
        std::vector<I> counts(tdim + 1, 0);
        OK((rows ? T::addrowcounts : T::addcolcounts)(a, static_cast<I>(k), counts.data()));
        for (auto &[i, x] : modelvec(rows, k)) ASSERT_EQ(counts[i], 1);
        // Each index of the vector was counted once; the matching total then rules out counts at
        // other indices.
        ASSERT_EQ(std::accumulate(counts.begin(), counts.end(), I{0}),
                  static_cast<I>(modelvec(rows, k).size()));
        break;
      }
      case 9: {  // compressed slice, 64- or 32-bit offsets
        // Gives 0 <= first <= last <= dim, with empty ranges included.
        const int64_t first = dim ? pick(dim + 1) : 0;
        const int64_t last = first + pick(dim - first + 1);
        int64_t need = 0;
        for (int64_t k = first; k < last; ++k) need += modelvec(rows, k).size();
        // Two slots count as already used and one stays spare. For need = 5, maxnz is 8 and
        // surplus starts at 6; the entries go into slots 2 to 6 and surplus ends at 1.
        const int64_t maxnz = need + 3;
        std::vector<I> idx(maxnz);
        std::vector<double> val(maxnz);
        std::vector<int64_t> pb(dim + 1), pe(dim + 1);
        if (pick(2)) {
          int64_t surplus = maxnz - 2;  // two slots taken already
          auto fn = rows ? T::getrowslice64 : T::getcolslice64;
          OK(fn(a, static_cast<I>(first), static_cast<I>(last), maxnz, &surplus, pb.data(),
                       pe.data(), idx.data(), val.data()));
          ASSERT_EQ(surplus, maxnz - 2 - need);
        } else {
          std::vector<int32_t> b32(dim + 1), e32(dim + 1);
          int32_t surplus = static_cast<int32_t>(maxnz - 2);
          // Here 0 selects rows and 1 columns, the reverse of the flag that getvec, putvec and
          // removevecs take.
          OK(T::getslice(a, rows ? 0 : 1, static_cast<I>(first), static_cast<I>(last),
                                static_cast<int32_t>(maxnz), &surplus, b32.data(), e32.data(),
                                idx.data(), val.data()));
          ASSERT_EQ(surplus, maxnz - 2 - need);
          std::copy(b32.begin(), b32.end(), pb.begin());
          std::copy(e32.begin(), e32.end(), pe.begin());
        }
        // The first vector begins after the two slots taken, and each later one where its
        // predecessor ends, so the slice has no gaps.
        int64_t expect = 2;
        for (int64_t k = first; k < last; ++k) {
          ASSERT_EQ(pb[k - first], expect);
          std::vector<std::pair<int64_t, double>> got;
          for (int64_t s = pb[k - first]; s < pe[k - first]; ++s) got.push_back({idx[s], val[s]});
          std::sort(got.begin(), got.end());
          ASSERT_EQ(got, modelvec(rows, k));
          expect = pe[k - first];
        }
        break;
      }
      case 10: {  // triplets: all, or a slice of rows or columns
        const bool all = pick(2);
        const int64_t first = dim ? pick(dim + 1) : 0;
        const int64_t last = first + pick(dim - first + 1);
        Entries want;
        for (auto &[p, x] : e) {
          const int64_t k = rows ? p.first : p.second;
          if (all || (k >= first && k < last)) want[p] = x;
        }
        // One slot beyond the expected count, so surplus must come back as exactly 1. A triplet
        // returned twice would collapse in got and make it smaller than want.
        const int64_t maxnz = static_cast<int64_t>(want.size()) + 1;
        int64_t surplus = maxnz;
        std::vector<I> ti(maxnz), tj(maxnz);
        std::vector<double> tv(maxnz);
        if (all)
          OK(T::gettriplets(a, maxnz, &surplus, ti.data(), tj.data(), tv.data()));
        else
          OK((rows ? T::getrowslicetrip : T::getcolslicetrip)(
                        a, static_cast<I>(first), static_cast<I>(last), maxnz, &surplus,
                        ti.data(), tj.data(), tv.data()));
        ASSERT_EQ(surplus, 1);
        Entries got;
        for (int64_t t = 0; t + 1 < maxnz; ++t) got[{ti[t], tj[t]}] = tv[t];
        ASSERT_EQ(got, want);
        break;
      }
      case 11: {  // remove listed rows or columns
        // At most two vectors go at once, so from 5 or more at least 3 remain; together with the
        // same guard in the next case this keeps the matrix from shrinking away.
        if (dim < 5) break;
        auto list = distinct(dim, pick(3));
        OK(T::removevecs(a, rows ? 1 : 0, static_cast<I>(list.size()), list.data()));
        std::vector<int64_t> map(dim, 0);
        for (I k : list) map[k] = -1;
        // Survivors are numbered in order. With 5 vectors and 1 and 3 removed, the map becomes {0,
        // -1, 1, -1, 2}. Each place is tested before it is assigned, so a new number 0 isn't taken
        // for an unset one.
        for (int64_t k = 0, next = 0; k < dim; ++k)
          if (map[k] == 0) map[k] = next++;
        renumber(rows, map);
        (rows ? nrow : ncol) -= static_cast<int64_t>(list.size());
        break;
      }
      case 12: {  // drop trailing rows or columns
        if (dim < 5) break;
        const int64_t n = pick(std::min<int64_t>(dim, 2) + 1);
        OK((rows ? T::droplastrows : T::droplastcols)(a, static_cast<I>(n)));
        std::vector<int64_t> map(dim);
        for (int64_t k = 0; k < dim; ++k) map[k] = k < dim - n ? k : -1;
        renumber(rows, map);
        (rows ? nrow : ncol) -= n;
        break;
      }
      case 13: {  // truncation
        // Either sign must give the same entries: those of magnitude 2 or less go, an exact 2.0
        // included.
        const double tol = pick(2) ? 2.0 : -2.0;
        OK(T::truncate(a, tol));
        std::erase_if(e, [](auto &kv) { return std::fabs(kv.second) <= 2.0; });
        break;
      }
      case 14: {  // column permutation
        auto perm = distinct(ncol, ncol);
        std::vector<int64_t> work(ncol + 1), map(ncol);
        OK(T::permutecols(a, perm.data(), work.data()));
        // perm[k] names the old column that moves to place k, so the model needs the inverse. For
        // perm = {2, 0, 1}, old column 2 becomes 0, 0 becomes 1 and 1 becomes 2.
        for (int64_t k = 0; k < ncol; ++k) map[perm[k]] = k;
        renumber(false, map);
        break;
      }
      case 15: {  // row renumbering through a map
        auto map = distinct(nrow, nrow);
        // Columns are stored first, so that maprows has row numbers to rewrite as indices. Its map
        // goes from old row to new and needs no inversion, unlike the permutation above.
        OK(T::tocolumns(a));
        OK(T::maprows(a, map.data()));
        renumber(true, std::vector<int64_t>(map.begin(), map.end()));
        break;
      }
      case 16: {  // append, growing the capacity when it is exceeded
        // Growth slows from at most 3 to at most 1 per step once the dimension reaches 12.
        const int64_t n = pick(dim < 12 ? 4 : 2);
        const int64_t cap = rows ? a->maxnumrow : a->maxnumcol;
        auto app = rows ? T::appendrows : T::appendcols;
        if (dim + n > cap) {
          // An append beyond the capacity must be refused with 1 for rows or 2 for columns and
          // change nothing, since the same append is repeated after the capacity is raised.
          ASSERT_EQ(app(a, static_cast<I>(n)), rows ? 1 : 2);
          OK((rows ? T::setmaxrows : T::setmaxcols)(a, static_cast<I>(dim + n + pick(4))));
        }
        OK(app(a, static_cast<I>(n)));
        (rows ? nrow : ncol) += n;
        break;
      }
      case 17: {  // lend a column-compressed copy
        const int64_t extra = pick(3);
        int64_t cap = -1, spare = -1;
        int64_t *pb = nullptr, *pe = nullptr;
        I *idx = nullptr;
        double *val = nullptr;
        OK(T::lendcols(a, static_cast<I>(ncol + 1), extra, &cap, &spare, &pb, &pe, &idx, &val));
        // The lent arrays have room for the entries plus the extra asked for, and all of that
        // extra is reported as spare.
        ASSERT_EQ(cap, static_cast<int64_t>(e.size()) + extra);
        ASSERT_EQ(spare, extra);
        Entries got;
        for (int64_t j = 0; j < ncol; ++j)
          for (int64_t s = pb[j]; s < pe[j]; ++s) got[{idx[s], j}] = val[s];
        ASSERT_EQ(got, e);
        // The loan ends within the step, so no lent array is outstanding at the next operation or
        // at the final byte count.
        OK(T::returncols(a, 0, pb, pe, idx, val));
        break;
      }
      case 18: {  // rectangle counts
        // The bounds may lie outside the matrix and must then be clipped: with 3 rows, fi runs
        // from -1 to 3 and li up to 7. Equal bounds give an empty rectangle.
        const int64_t fi = pick(nrow + 2) - 1, li = fi + pick(nrow + 2);
        const int64_t fj = pick(ncol + 2) - 1, lj = fj + pick(ncol + 2);
        int64_t nnz = -1;
        OK(T::getpiecenumnz(a, static_cast<I>(fi), static_cast<I>(li), static_cast<I>(fj),
                                   static_cast<I>(lj), &nnz));
        const auto want = std::count_if(e.begin(), e.end(), [&](auto &kv) {
          return kv.first.first >= fi && kv.first.first < li && kv.first.second >= fj &&
                 kv.first.second < lj;
        });
        ASSERT_EQ(nnz, want);
        break;
      }
      case 19: {  // pool size requests
        int64_t nnz = -1;
        OK(T::getnnz(a, &nnz));
        ASSERT_EQ(nnz, static_cast<int64_t>(e.size()));
        if (nnz > 0 && pick(3) == 0) {
          // A size below the entry count must be refused with 3. Written without OK, since success
          // would be the error here; an injected failure is let pass.
          const int32_t r = T::setmaxsize(a, nnz - 1);
          if (!(faulty && r == 6)) {
            ASSERT_EQ(r, 3);
          }
        }
        OK(T::setmaxsize(a, nnz + pick(6)));
        break;
      }
      // This and the next two operations leave the model alone: they may rearrange the storage,
      // but every entry must read as before.
      case 20:
        OK(T::transpose(a));
        break;
      case 21:
        OK(T::ensureroom(a, pick(20)));
        break;
      case 22:
        OK(T::commit(a));
        break;
      case 23: {  // dense kernels over a stored vector
        // The kernels take the number of a stored vector, so the chosen side must be the stored
        // one.
        OK(rows ? T::torows(a) : T::tocolumns(a));
        if (!dim) break;
        const int64_t k = pick(dim);
        std::vector<double> y(tdim + 1, 1.0), want(tdim + 1, 1.0);
        OK(T::axpyvec(a, static_cast<I>(k), y.data(), 2.0));
        double dot = 0.0;
        // The dot product uses y after the update, as the store's call does. An entry of 3 turns
        // its 1 into 7 and adds 21 to dot.
        for (auto &[i, x] : modelvec(rows, k)) {
          want[i] += 2.0 * x;
          dot += x * want[i];
        }
        ASSERT_EQ(y, want);
        ASSERT_DOUBLE_EQ(T::dotvec(a, static_cast<I>(k), y.data()), dot);
        break;
      }
      case 24: {  // several vectors at once, by list (a vector may repeat) or slice
        if (!dim) break;
        const bool listed = pick(2);
        const I first = static_cast<I>(pick(dim));
        // A slice is cut at the last vector; a list isn't, because its numbers are drawn one by
        // one and may repeat.
        const I count = static_cast<I>(std::min<int64_t>(1 + pick(3), listed ? 3 : dim - first));
        std::vector<I> list, idx;
        std::vector<int64_t> pb, pe;
        std::vector<double> vals;
        for (I t = 0; t < count; ++t) {
          // Filled for a slice too, where only the model reads it; the store then gets a null list
          // and first.
          list.push_back(listed ? static_cast<I>(pick(dim)) : first + t);
          pb.push_back(static_cast<int64_t>(idx.size()));
          for (I c : distinct(tdim, pick(5))) {
            idx.push_back(c);
            vals.push_back(pick(4) ? value() : 1e-12);
          }
          pe.push_back(static_cast<int64_t>(idx.size()));
          idx.push_back(0);  // a gap between the vectors' stretches
          vals.push_back(77.0);
        }
        const double tol = 1e-9;
        OK(T::putvecs(a, rows ? 1 : 0, count, listed ? list.data() : nullptr, first, pb.data(),
                      pe.data(), idx.data(), vals.data(), tol));
        for (I t = 0; t < count; ++t) {
          // Erasing inside the loop lets the last stretch win for a repeated vector: with the list
          // {2, 0, 2}, vector 2 ends with the third stretch alone.
          erasevec(rows, list[t]);
          for (int64_t s = pb[t]; s < pe[t]; ++s)
            set(rows, list[t], idx[s], std::fabs(vals[s]) <= tol ? 0.0 : vals[s]);
        }
        break;
      }
    }
  }
};

TYPED_TEST(SprmatModel, RandomSequencesMatchTheModel) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    Driver<TypeParam> d(seed);
    ASSERT_NE(d.a, nullptr);
    ASSERT_EQ(TypeParam::appendrows(d.a, 3), 0);
    ASSERT_EQ(TypeParam::appendcols(d.a, 3), 0);
    // The appends above bypass step(), so the model's dimensions are set here.
    d.nrow = d.ncol = 3;
    for (int s = 0; s < 1500; ++s) {
      d.step();
      if (testing::Test::HasFatalFailure()) {
        ADD_FAILURE() << "seed " << seed << " step " << s;
        return;
      }
      d.compareall();
      if (testing::Test::HasFatalFailure()) {
        ADD_FAILURE() << "seed " << seed << " step " << s;
        return;
      }
    }
  }
}

// Large batches of single writes, many naming one entry more than once or
// deleting it with a zero, with whole vectors written between them: each
// batch outgrows the pools while pending and is read back in one slice, by
// rows and by columns in turn, against a dense matrix.
TYPED_TEST(SprmatModel, LargeBatchesOfSingleWritesMatchADenseMatrix) {
  using I = typename TypeParam::I;
  // Larger than the 5 x 4 that Driver creates, so the capacities are raised before the appends.
  // The driver supplies only the matrix and the random numbers; dense takes the place of its
  // model.
  const int64_t m = 70, n = 45;
  Driver<TypeParam> d(8);
  ASSERT_NE(d.a, nullptr);
  auto *a = d.a;
  ASSERT_EQ(TypeParam::setmaxrows(a, m), 0);
  ASSERT_EQ(TypeParam::setmaxcols(a, n), 0);
  ASSERT_EQ(TypeParam::appendrows(a, m), 0);
  ASSERT_EQ(TypeParam::appendcols(a, n), 0);
  std::vector<double> dense(m * n, 0.0);
  for (int batch = 0; batch < 8; ++batch) {
    // 9000 writes over 3150 positions name many of them repeatedly, while 400 leave most
    // untouched.
    const int64_t count = batch % 2 ? 400 : 9000;
    for (int64_t t = 0; t < count; ++t) {
      const int64_t i = d.pick(m), j = d.pick(n);
      const double v = d.pick(5) == 0 ? 0.0 : d.value();
      ASSERT_EQ(TypeParam::putentry(a, static_cast<I>(i), static_cast<I>(j), 0.0, v), 0);
      dense[i * n + j] = v;
      // Comes up six times in a batch of 9000, from t = 777 to 8277, and never in one of 400. The
      // vector must replace earlier single writes to it and give way to later ones.
      if (t % 1500 == 777) {  // a whole vector between the single writes
        const bool rows = d.pick(2) == 0;
        const int64_t k = d.pick(rows ? m : n);
        auto idx = d.distinct(rows ? n : m, d.pick(12));
        std::vector<double> vals(idx.size());
        for (auto &x : vals) x = d.value();
        ASSERT_EQ(TypeParam::putvec(a, rows ? 1 : 0, static_cast<I>(k), static_cast<I>(idx.size()),
                                    idx.data(), vals.data()),
                  0);
        for (int64_t x = 0; x < (rows ? n : m); ++x)
          (rows ? dense[k * n + x] : dense[x * n + k]) = 0.0;
        for (size_t s = 0; s < idx.size(); ++s)
          (rows ? dense[k * n + idx[s]] : dense[idx[s] * n + k]) = vals[s];
      }
    }
    // Batches 0, 1, 4 and 5 are read by rows, the others by columns, so each side sees both large
    // and small batches.
    const bool rows = batch % 4 < 2;
    const int64_t dim = rows ? m : n, tdim = rows ? n : m;
    std::vector<int64_t> pb(dim), pe(dim);
    std::vector<I> idx(m * n);
    std::vector<double> val(m * n);
    int64_t surplus = m * n, before = 0, after = 0;
    TypeParam::gettransposecount(a, &before);
    ASSERT_EQ((rows ? TypeParam::getrowslice64 : TypeParam::getcolslice64)(
                  a, 0, static_cast<I>(dim), m * n, &surplus, pb.data(), pe.data(), idx.data(),
                  val.data()),
              0);
    TypeParam::gettransposecount(a, &after);
    const bool transposed = after > before;  // which leaves every vector sorted
    for (int64_t k = 0; k < dim; ++k) {
      std::vector<double> got(tdim, 0.0);
      for (int64_t s = pb[k]; s < pe[k]; ++s) {
        ASSERT_TRUE(val[s] < 0.0 || val[s] > 0.0) << "a zero kept";
        // A place still at zero hasn't been filled; this works because zero values were ruled out
        // on the line before.
        ASSERT_EQ(got[idx[s]], 0.0) << "index twice";
        got[idx[s]] = val[s];
        if (transposed && s > pb[k]) {
          ASSERT_LT(idx[s - 1], idx[s]) << "unsorted";
        }
      }
      for (int64_t x = 0; x < tdim; ++x)
        ASSERT_EQ(got[x], rows ? dense[k * n + x] : dense[x * n + k])
            << "batch " << batch << (rows ? " row " : " col ") << k << " at " << x;
    }
    ASSERT_EQ(TypeParam::check(__FILE__, __LINE__, a), 0);
  }
}

// Every allocation in turn fails: each failing call reports 6 and leaves the
// matrix as it was (only the clearing calls may stop part way), the store's
// check still passes, and nothing leaks.
TYPED_TEST(SprmatModel, AllocationFailuresLoseNothing) {
  int64_t failures = 0;
  // Moves the first failing allocation through the run in steps of three. Once the limit is
  // reached all later allocations fail too, so the remaining steps show that the matrix stays
  // usable.
  for (int64_t limit = 0; limit < 400; limit += 3) {
    Driver<TypeParam> d(3, limit);
    // Creation may fail under a low limit; continue still runs the destructor and its leak check.
    if (!d.a) continue;
    if (TypeParam::appendrows(d.a, 3) || TypeParam::appendcols(d.a, 3)) continue;
    d.nrow = d.ncol = 3;
    for (int s = 0; s < 300; ++s) {
      d.step();
      ASSERT_FALSE(testing::Test::HasFatalFailure()) << "limit " << limit << " step " << s;
      if (d.failed) ++failures;
      // Only a clearing step may have changed the store before it failed. After other failures the
      // model keeps its old state, and compareall() demands that the store did too.
      if (d.failed && d.partial) d.resync();
      d.compareall();
      ASSERT_FALSE(testing::Test::HasFatalFailure()) << "limit " << limit << " step " << s;
    }
  }
  // Guards against a run that passes because hardly any allocation failed.
  EXPECT_GT(failures, 100);
}

}  // namespace sprmatmodel_test_cpp
