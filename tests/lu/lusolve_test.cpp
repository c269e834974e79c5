#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cpub/sysenv.h"
#include "lu/lubslv.h"
#include "lu/ludat.h"
#include "lu/lufac.h"
#include "lu/lufslv.h"
#include "lu/lugslv.h"
#include "lu/luupd.h"
#include "lubasis.h"
#include "lutest.h"

namespace lusolve_test {

using lutest::Entry;
using lutest::Input;
using lutest::Matrix;
using lutest::Space;

// A sparse vector: dense values of full length and its pattern.
struct Sparse {
  std::vector<double> v;
  std::vector<int32_t> idx;
};

Sparse randomrhs(int32_t n, int32_t nz, std::mt19937 &gen) {
  std::vector<int32_t> all(n);
  for (int32_t i = 0; i < n; ++i) all[i] = i;
  std::shuffle(all.begin(), all.end(), gen);
  std::uniform_real_distribution<double> val(0.5, 2.0);
  Sparse s{std::vector<double>(n, 0.0), std::vector<int32_t>(all.begin(), all.begin() + nz)};
  for (int32_t i : s.idx) {
    const double v = val(gen);
    s.v[i] = gen() % 2 ? v : -v;
  }
  return s;
}

// The pattern holds no index twice, and every nonzero of v is in it.
void expectpattern(const std::vector<double> &v, const int32_t *idx, int32_t nz, const char *what) {
  std::vector<char> in(v.size(), 0);
  for (int32_t t = 0; t < nz; ++t) {
    ASSERT_GE(idx[t], 0) << what;
    ASSERT_LT(idx[t], static_cast<int32_t>(v.size())) << what;
    EXPECT_EQ(in[idx[t]], 0) << what << ": index " << idx[t] << " twice";
    in[idx[t]] = 1;
  }
  for (size_t i = 0; i < v.size(); ++i)
    EXPECT_TRUE(in[i] || v[i] == 0.0) << what << ": nonzero outside the pattern at " << i;
}

// The marker holds 1 exactly on the pattern (or is all zero).
void expectmarker(const std::vector<int32_t> &mark, const int32_t *idx, int32_t nz, bool marked,
                  const char *what) {
  std::vector<int32_t> want(mark.size(), 0);
  if (marked) {
    for (int32_t t = 0; t < nz; ++t) want[idx[t]] = 1;
  }
  for (size_t i = 0; i < mark.size(); ++i) EXPECT_EQ(mark[i], want[i]) << what << " marker at " << i;
}

void expectzero(const std::vector<double> &v, const char *what) {
  for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], 0.0) << what << " at " << i;
}

// U of a ready factor as a dense row-major matrix (rows by row index,
// columns by column index).
std::vector<double> denseu(const lu *o) {
  const size_t n = static_cast<size_t>(o->nrow);
  std::vector<double> u(n * n, 0.0);
  for (int32_t r = 0; r < o->nrow; ++r) {
    u[r * n + o->q[r]] = o->udiag[r];
    for (int32_t e = o->ufirr[r]; e < o->ufirr[r] + o->uuser[r]; ++e)
      u[r * n + o->subj[e]] = o->valr[e];
  }
  return u;
}

// Every forward and backward variant on one right-hand side against the
// dense solves with b, and the state of every marker, work and input array
// on return. The same pattern serves as a row-space and a column-space input.
// The variants that drop values up to the absolute tolerance 6 (1e-12) are
// compared relative to the larger of 1 and the largest entry.
void checkvariants(lu *o, const std::vector<double> &bdense, const Sparse &rhs, double tol) {
  const int32_t n = o->nrow;
  const std::vector<double> xref = lutest::densesolve(bdense, n, rhs.v, false);
  const std::vector<double> yref = lutest::densesolve(bdense, n, rhs.v, true);
  const int32_t nin = static_cast<int32_t>(rhs.idx.size());
  const int64_t li = 2 * static_cast<int64_t>(n);
  Space sp(n);
  std::vector<double> x(n), b, c;
  auto resetx = [&] { std::fill(x.begin(), x.end(), 0.0); };

  // Dense, and bounded with a bound it never meets (the same bits).
  b = rhs.v;
  resetx();
  ASSERT_EQ(lufslv_ftrandense(o, b.data(), x.data()), 0);
  expectzero(b, "ftrandense b");
  EXPECT_LE(lutest::relerr(x, xref), tol) << "ftrandense";
  const std::vector<double> xdense = x;
  b = rhs.v;
  resetx();
  ASSERT_EQ(lufslv_ftrandensebounded(o, b.data(), x.data(), 1e300), 0);
  EXPECT_EQ(x, xdense) << "ftrandensebounded";

  // The two halves: the spike with its marker, then U.
  std::vector<double> spike = rhs.v;
  std::vector<int32_t> idx(n), outidx(n, -1);
  std::copy(rhs.idx.begin(), rhs.idx.end(), idx.begin());
  int32_t nz = nin;
  for (int32_t t = 0; t < nz; ++t) sp.mark[idx[t]] = 1;
  ASSERT_EQ(lufslv_ftransparse(o, &nz, spike.data(), idx.data(), sp.mark.data(), li, sp.iw.data(),
                               n, sp.dw.data()),
            0);
  expectpattern(spike, idx.data(), nz, "ftransparse spike");
  expectmarker(std::vector<int32_t>(sp.mark.begin(), sp.mark.begin() + n), idx.data(), nz, true,
               "ftransparse");
  for (int32_t t = 0; t < nz; ++t) sp.mark[idx[t]] = 0;
  EXPECT_TRUE(sp.clean()) << "ftransparse work";
  std::vector<double> win = spike;
  int32_t nout = -1;
  resetx();
  ASSERT_EQ(lufslv_ftransparse2(o, nz, win.data(), idx.data(), &nout, x.data(), 0.0, 0.0,
                                outidx.data(), n, sp.topo.data(), n, sp.mark.data()),
            0);
  expectzero(win, "ftransparse2 input");
  expectpattern(x, outidx.data(), nout, "ftransparse2 result");
  EXPECT_TRUE(sp.clean()) << "ftransparse2 marker";
  EXPECT_LE(lutest::relerr(x, xref), tol) << "ftransparse then ftransparse2";
  // The spike is U times the result.
  {
    const std::vector<double> u = denseu(o);
    std::vector<double> ux(n, 0.0);
    for (int32_t r = 0; r < n; ++r)
      for (int32_t j = 0; j < n; ++j) ux[r] += u[static_cast<size_t>(r) * n + j] * x[j];
    EXPECT_LE(lutest::relerr(ux, spike), tol) << "spike";
  }

  // Complete with dropping.
  b = rhs.v;
  std::copy(rhs.idx.begin(), rhs.idx.end(), idx.begin());
  resetx();
  ASSERT_EQ(lufslv_ftransparsedrop(o, nin, b.data(), idx.data(), &nout, x.data(), 1e-18, 1e-18,
                                   outidx.data(), li, sp.iw.data(), n, sp.mark.data(), n,
                                   sp.dw.data()),
            0);
  expectzero(b, "ftransparsedrop input");
  expectpattern(x, outidx.data(), nout, "ftransparsedrop result");
  EXPECT_TRUE(sp.clean()) << "ftransparsedrop marker and work";
  EXPECT_LE(lutest::relerr(x, xref, 1.0), tol) << "ftransparsedrop";

  // Backward: dense.
  c = rhs.v;
  resetx();
  ASSERT_EQ(lubslv_btrandense(o, c.data(), x.data()), 0);
  expectzero(c, "btrandense c");
  EXPECT_LE(lutest::relerr(x, yref), tol) << "btrandense";

  // Complete sparse solves, with the marker left on the result or clear.
  for (int32_t drop : {1, 0}) {
    const char *what = drop ? "btransparse" : "btransparsenodrop";
    c = rhs.v;
    resetx();
    nout = -1;
    if (drop)
      lubslv_btransparse(o, nin, c.data(), rhs.idx.data(), &nout, x.data(), 1e-14, 0.0,
                         outidx.data(), sp.mark.data(), li, sp.iw.data(), n, sp.dw.data());
    else
      lubslv_btransparsenodrop(o, nin, c.data(), rhs.idx.data(), &nout, x.data(), outidx.data(),
                               li, sp.iw.data(), n, sp.mark.data(), n, sp.dw.data());
    expectzero(c, what);
    expectpattern(x, outidx.data(), nout, what);
    expectmarker(std::vector<int32_t>(sp.mark.begin(), sp.mark.begin() + n), outidx.data(), nout,
                 drop != 0, what);
    for (int32_t t = 0; t < nout; ++t) sp.mark[outidx[t]] = 0;
    EXPECT_TRUE(sp.clean()) << what;
    EXPECT_LE(lutest::relerr(x, yref, 1.0), tol) << what;
  }

  // The two halves, and the second half in its marker-keeping form.
  for (int32_t marked : {0, 1}) {
    const char *what = marked ? "btransparseu then btransparselmark" : "btransparseu then btransparsel";
    c = rhs.v;
    resetx();
    lubslv_btransparseu(o, nin, c.data(), rhs.idx.data(), &nout, x.data(), 0.0, outidx.data(), n,
                        sp.topo.data(), n, sp.mark.data());
    expectzero(c, what);
    expectpattern(x, outidx.data(), nout, what);
    EXPECT_TRUE(sp.clean()) << what;
    if (marked) {
      for (int32_t t = 0; t < nout; ++t) sp.mark[outidx[t]] = 1;
      lubslv_btransparselmark(o, &nout, x.data(), outidx.data(), sp.mark.data(), li, 0.0,
                              sp.iw.data(), n, sp.dw.data());
      expectmarker(std::vector<int32_t>(sp.mark.begin(), sp.mark.begin() + n), outidx.data(), nout,
                   true, what);
      for (int32_t t = 0; t < nout; ++t) sp.mark[outidx[t]] = 0;
    } else {
      lubslv_btransparsel(o, &nout, x.data(), outidx.data(), li, sp.iw.data(), n, sp.mark.data(),
                          n, sp.dw.data());
    }
    expectpattern(x, outidx.data(), nout, what);
    EXPECT_TRUE(sp.clean()) << what;
    EXPECT_LE(lutest::relerr(x, yref, marked == 1 ? 0.0 : 1.0), tol) << what;
  }
  // The marker-keeping half with the pattern only in the marker.
  {
    c = rhs.v;
    resetx();
    lubslv_btransparseu(o, nin, c.data(), rhs.idx.data(), &nout, x.data(), 0.0, outidx.data(), n,
                        sp.topo.data(), n, sp.mark.data());
    for (int32_t t = 0; t < nout; ++t) sp.mark[outidx[t]] = 1;
    lubslv_btransparselmark(o, &nout, x.data(), nullptr, sp.mark.data(), li, 0.0, sp.iw.data(), n,
                            sp.dw.data());
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(sp.mark[i], x[i] != 0.0 ? 1 : 0) << "btransparselmark without a list at " << i;
      count += sp.mark[i];
      sp.mark[i] = 0;
    }
    EXPECT_EQ(count, nout);
    EXPECT_LE(lutest::relerr(x, yref), tol) << "btransparselmark without a list";
  }
}

// The reach of each of a few pivot rows through U and z with z^T U = e_k^T
// against the dense transposed solve with U; the reach lists the row first
// and every row after all rows that feed it.
void checkureach(lu *o, std::mt19937 &gen) {
  const int32_t n = o->nrow;
  const std::vector<double> u = denseu(o);
  Space sp(n);
  std::vector<int32_t> reach(n), zidx(n);
  for (int32_t rep = 0; rep < 4; ++rep) {
    const int32_t k = static_cast<int32_t>(gen() % static_cast<uint32_t>(n));
    std::vector<double> z(n, 0.0);
    int32_t nreach = 0, nz = 0;
    lubslv_ureach(o, k, &nreach, reach.data(), &nz, z.data(), zidx.data(), n, sp.iw.data(), n,
                  sp.mark.data(), n, sp.dw.data());
    EXPECT_TRUE(sp.clean()) << "ureach marker and work";
    ASSERT_GE(nreach, 1);
    EXPECT_EQ(reach[0], o->invq[k]);
    std::vector<int32_t> pos(n, -1);
    for (int32_t t = 0; t < nreach; ++t) {
      ASSERT_EQ(pos[reach[t]], -1) << "row twice in the reach";
      pos[reach[t]] = t;
    }
    for (int32_t t = 0; t < nreach; ++t) {
      const int32_t i = reach[t];
      for (int32_t e = o->ufirr[i]; e < o->ufirr[i] + o->uuser[i]; ++e)
        EXPECT_GT(pos[o->invq[o->subj[e]]], t) << "a row before one that feeds it";
    }
    // The order is exactly the reverse finishing order of a depth-first
    // search taking each row's children in storage order (the replacement
    // eliminates in it, so another topological order changes its bits).
    std::vector<int32_t> dfs;
    std::vector<char> seen(n, 0);
    std::function<void(int32_t)> visit = [&](int32_t i) {
      for (int32_t e = o->ufirr[i]; e < o->ufirr[i] + o->uuser[i]; ++e)
        if (!seen[o->subj[e]]) {
          seen[o->subj[e]] = 1;
          visit(o->invq[o->subj[e]]);
        }
      dfs.push_back(i);
    };
    seen[k] = 1;
    visit(o->invq[k]);
    std::reverse(dfs.begin(), dfs.end());
    EXPECT_EQ(std::vector<int32_t>(reach.begin(), reach.begin() + nreach), dfs)
        << "reach order";
    std::vector<double> ek(n, 0.0);
    ek[k] = 1.0;
    const std::vector<double> zref = lutest::densesolve(u, n, ek, true);
    expectpattern(z, zidx.data(), nz, "ureach z");
    EXPECT_LE(lutest::relerr(z, zref), 1e-10) << "ureach z";
    for (int32_t t = 0; t < nz; ++t) EXPECT_GE(pos[zidx[t]], 0) << "z outside the reach";
    // Without the numeric part only the reach.
    int32_t nreach2 = 0;
    std::vector<int32_t> reach2(n);
    lubslv_ureach(o, k, &nreach2, reach2.data(), nullptr, nullptr, nullptr, n, sp.iw.data(), n,
                  sp.mark.data(), n, sp.dw.data());
    EXPECT_EQ(std::vector<int32_t>(reach.begin(), reach.begin() + nreach),
              std::vector<int32_t>(reach2.begin(), reach2.begin() + nreach2));
  }
}

// Right-hand sides of 1, 10, n/4 + 1 and n nonzeros, so that the sparse
// solves take both the depth-first path and the plain sweep.
void checkall(lu *o, const Matrix &a, uint32_t seed, double tol) {
  std::mt19937 gen(seed);
  const int32_t n = a.nrow;
  const std::vector<double> bd = lutest::dense(a);
  for (int32_t nz : {1, 10, n / 4 + 1, n}) {
    SCOPED_TRACE(testing::Message() << a.name << " rhs nonzeros " << nz);
    checkvariants(o, bd, randomrhs(n, std::min(nz, n), gen), tol);
  }
  checkureach(o, gen);
}

Matrix basismatrix(const std::string &name) {
  const std::string dir = KOVRA_TEST_DATA;
  lubasis::Basis b;
  EXPECT_TRUE(lubasis::read(dir + "/netlib/" + name + ".mps.gz", dir + "/lu/" + name + ".bas", b))
      << name;
  Matrix a{name, b.m, b.m, std::vector<std::vector<Entry>>(b.m)};
  for (int32_t j = 0; j < b.m; ++j)
    for (int32_t p = b.ap[j]; p < b.ap[j + 1]; ++p) a.cols[j].push_back({b.ai[p], b.ax[p]});
  return a;
}

// Replaces reps random columns of a's factor by twice the old column, with
// a few small entries added when widen: B stays as well conditioned as it
// was, and the factor gains etas and rows moved to the end of U. The
// replacements alternate between the two spike routes unless spiked, which
// takes every spike from the forward solve. a follows the replacements;
// stored counts those that stored an eta.
void doublecolumns(lu *o, Matrix &a, Space &sp, std::mt19937 &gen, int32_t reps, bool widen,
                   bool spiked, int32_t *stored = nullptr) {
  const int32_t n = a.nrow;
  for (int32_t rep = 0; rep < reps; ++rep) {
    const int32_t k = static_cast<int32_t>(gen() % static_cast<uint32_t>(n));
    std::vector<Entry> col = a.cols[k];
    for (Entry &e : col) e.value *= 2.0;
    if (widen) {
      for (int32_t i : randomrhs(n, std::min(n, 3), gen).idx) {
        if (std::none_of(col.begin(), col.end(), [i](const Entry &e) { return e.row == i; }))
          col.push_back({i, 1e-3});
      }
    }
    const int32_t lupds = o->lupds;
    const int32_t code = lutest::replace(o, sp, k, col, spiked || rep % 2 == 1);
    ASSERT_TRUE(code == 0 || code == 23) << code;
    a.cols[k] = col;
    if (stored) *stored += o->lupds > lupds;
  }
}

class LuSolve : public testing::Test {
 protected:
  void SetUp() override { sys_ = lutest::makesys(); }
  void TearDown() override { sysenv_destroy(&sys_); }
  using LuPtr = std::unique_ptr<lu, void (*)(lu *)>;
  // A factor of a from its columns, with room for the fill the replacements
  // make; null, with the failure recorded, when it cannot be made.
  LuPtr factored(const Matrix &a) {
    const int32_t n = a.nrow;
    LuPtr owner(nullptr, [](lu *p) { ludat_free(&p); });
    lu *o = nullptr;
    EXPECT_EQ(ludat_create(sys_, n, n, &o), 0);
    if (!o) return owner;
    owner.reset(o);
    const int32_t code =
        lutest::factorize(o, a, Input::Col, static_cast<int32_t>(6 * a.nnz() + 20 * n));
    EXPECT_EQ(code, 0);
    if (code != 0) owner.reset();
    return owner;
  }
  sysenv *sys_ = nullptr;
};

// Every variant on fresh factors of the random table and of netlib optimal
// bases, then on the same factors after column replacements that stored
// etas.
TEST_F(LuSolve, EveryVariantMatchesTheDenseSolve) {
  std::vector<Matrix> table = {
      lutest::identity(30),
      lutest::permuteddiagonal(40, 3),
      lutest::lowertriangular(40),
      lutest::randomsparse(500, 5, 11, true),
      lutest::denserows(300, 12, true),
  };
  for (const char *name : {"afiro", "adlittle", "blend", "sc205", "israel", "e226"})
    table.push_back(basismatrix(name));
  uint32_t seed = 1;
  for (Matrix &a : table) {
    SCOPED_TRACE(a.name);
    const int32_t n = a.nrow;
    const LuPtr owner = factored(a);
    ASSERT_TRUE(owner);
    lu *o = owner.get();
    ASSERT_TRUE(ludat_isfactored(o));
    checkall(o, a, ++seed, 1e-10);
    std::mt19937 gen(seed);
    Space sp(n);
    int32_t stored = 0;
    ASSERT_NO_FATAL_FAILURE(doublecolumns(o, a, sp, gen, 8, true, false, &stored));
    if (n > 30) {
      EXPECT_GT(stored, 0) << "no replacement stored an eta";
    }
    checkall(o, a, ++seed, 1e-10);
  }
}

}  // namespace lusolve_test

namespace lusolve_test {

// Calls and work of every task since a snapshot.
struct Stats {
  const lu *o;
  uint64_t count[LU_NTASKS];
  double work[LU_NTASKS];
  explicit Stats(const lu *obj) : o(obj) { take(count, work); }
  void take(uint64_t *c, double *w) const {
    for (int32_t t = 0; t < LU_NTASKS; ++t) {
      c[t] = ludat_gettaskcount(o, t, 0);
      workcount wc;
      ludat_getworkcount(o, t, 0, &wc);
      w[t] = workcount_todouble(&wc);
    }
  }
  // The tasks given (task, calls, work) changed by exactly that much, all
  // others not at all; the snapshot moves on.
  void expect(std::initializer_list<std::array<int32_t, 3>> want, const char *what) {
    uint64_t c[LU_NTASKS];
    double w[LU_NTASKS];
    take(c, w);
    for (int32_t t = 0; t < LU_NTASKS; ++t) {
      int32_t dc = 0, dw = 0;
      for (const auto &x : want)
        if (x[0] == t) dc = x[1], dw = x[2];
      EXPECT_EQ(c[t] - count[t], static_cast<uint64_t>(dc)) << what << ": calls of task " << t;
      EXPECT_EQ(w[t] - work[t], dw) << what << ": work of task " << t;
      count[t] = c[t];
      work[t] = w[t];
    }
  }
};

// The cyclic 4 x 4 matrix with 4 on the diagonal and 1 below it (and in the
// corner) factors with the L row 3: (-4, 16, -64) and U rows 0: 1 at column
// 3 with (4 at 0); 1: 1 at 0 with (4 at 1); 2: 1 at 1 with (4 at 2); 3: -255
// at 2. Replacing column 1 by (2, 5, 1, 0) gives the spike (2, 5, 1, 8),
// eliminates row 2 by row 3 (one eta (3, 4/255)) and leaves U rows 0: (4 at
// 0, 2 at 1); 1: (5 at 1); 2: pivot 1 + 32/255 at 1; 3: (8 at 1), in the
// order 0, 1, 3, 2. Every amount below is worked out by hand from that.
TEST_F(LuSolve, TaskCountsAndWorkOfAFactorWithOneEta) {
  const Matrix a{"cyclic", 4, 4,
                 {{{0, 4}, {1, 1}}, {{1, 4}, {2, 1}}, {{2, 4}, {3, 1}}, {{3, 4}, {0, 1}}}};
  lu *o = nullptr;
  ASSERT_EQ(ludat_create(sys_, 4, 4, &o), 0);
  std::unique_ptr<lu, void (*)(lu *)> owner(o, [](lu *p) { ludat_free(&p); });
  ASSERT_EQ(lutest::factorize(o, a, Input::Col, 200), 0);
  ASSERT_EQ(o->lnz, 3);
  ASSERT_EQ(o->invq[1], 2);
  Space sp(4);
  Stats st(o);
  ASSERT_EQ(lutest::replace(o, sp, 1, {{1, 5.0}, {2, 1.0}, {0, 2.0}}, false), 0);
  // The spike by the plain sweep (the first L column reaches the budget of
  // 4/4): 4 + one per L entry of rows 0, 1, 2; U work 6 (1 old entry) +
  // 6 * 4 spike entries + 1 eta entry; one column move of 2 entries.
  st.expect({{42, 1, 0}, {43, 1, 7}, {44, 1, 0}, {17, 1, 7}, {50, 1, 1}, {23, 1, 1}, {13, 1, 4},
             {34, 1, 0}, {37, 1, 1}, {39, 1, 1}, {15, 1, 1}, {14, 1, 31}, {41, 1, 0}, {36, 1, 2}},
            "replacement");
  EXPECT_EQ(o->lupds, 1);
  EXPECT_EQ(o->lupdrow[0], 2);
  EXPECT_EQ(o->udiag[2], 1.0 + 32.0 / 255.0);

  std::vector<double> b(4, 1.0), x(4);
  lufslv_ftrandense(o, b.data(), x.data());
  st.expect({{16, 1, 4}, {52, 1, 4}, {20, 1, 8}}, "ftrandense");  // L 3 + eta 1; 4 + 4 U entries
  b.assign(4, 1.0);
  lufslv_ftrandensebounded(o, b.data(), x.data(), 1e24);
  st.expect({{16, 1, 4}, {20, 1, 8}}, "ftrandensebounded");  // uperm is clean now
  b.assign(4, 1.0);
  lubslv_btrandense(o, b.data(), x.data());
  st.expect({{22, 1, 12}, {18, 1, 4}}, "btrandense");  // nzu 4 + 4 + 4; L 3 + eta 1

  // Row 0: plain L sweep 4 + 1; the eta's entry is marked: no skip work.
  // Then U: the first node reaches the budget; plain sweep 4 + 3 + 1.
  std::vector<double> v(4, 0.0), xs(4, 0.0);
  std::vector<int32_t> idx(4), out(4);
  int32_t nz = 1, nout = 0;
  v[0] = 1.0;
  idx[0] = 0;
  sp.mark[0] = 1;
  lufslv_ftransparse(o, &nz, v.data(), idx.data(), sp.mark.data(), 8, sp.iw.data(), 4, sp.dw.data());
  st.expect({{42, 1, 0}, {43, 1, 5}, {44, 1, 0}, {17, 1, 5}}, "ftransparse of e0");
  EXPECT_EQ(nz, 3);
  for (int32_t t = 0; t < nz; ++t) sp.mark[idx[t]] = 0;
  lufslv_ftransparse2(o, nz, v.data(), idx.data(), &nout, xs.data(), 0.0, 0.0, out.data(), 4,
                      sp.topo.data(), 4, sp.mark.data());
  st.expect({{45, 1, 0}, {46, 1, 8}, {21, 1, 8}}, "ftransparse2");
  // Row 3 has an empty L column: a completed search of one node.
  std::fill(xs.begin(), xs.end(), 0.0);
  nz = 1;
  v[3] = 1.0;
  idx[0] = 3;
  sp.mark[3] = 1;
  lufslv_ftransparse(o, &nz, v.data(), idx.data(), sp.mark.data(), 8, sp.iw.data(), 4, sp.dw.data());
  st.expect({{42, 1, 0}, {43, 1, 1}, {44, 1, 0}, {17, 1, 1}}, "ftransparse of e3");
  for (int32_t t = 0; t < nz; ++t) {
    sp.mark[idx[t]] = 0;
    v[idx[t]] = 0.0;
  }
  nz = 0;
  lufslv_ftransparse(o, &nz, v.data(), idx.data(), sp.mark.data(), 8, sp.iw.data(), 4, sp.dw.data());
  st.expect({{17, 1, 0}}, "ftransparse of nothing");

  // Column 1: its row 2 is empty; the eta brings row 3, whose L row (3
  // entries) reaches the budget: plain sweep 4 + 3.
  std::vector<double> c(4, 0.0), y(4, 0.0);
  std::vector<int32_t> in{1};
  c[1] = 1.0;
  lubslv_btransparse(o, 1, c.data(), in.data(), &nout, y.data(), 0.0, 0.0, out.data(),
                     sp.mark.data(), 8, sp.iw.data(), 4, sp.dw.data());
  st.expect({{50, 1, 0}, {51, 1, 0}, {23, 1, 0}, {49, 1, 0}, {47, 1, 0}, {48, 1, 7}, {19, 1, 7}},
            "btransparse of e1");
  for (int32_t t = 0; t < nout; ++t) sp.mark[out[t]] = 0;
  // Column 2: row 3 feeds row 2; symbolic 1 (row 3's entry), numeric 2/4 +
  // the length of row 3.
  std::fill(y.begin(), y.end(), 0.0);
  c[2] = 1.0;
  in[0] = 2;
  lubslv_btransparseu(o, 1, c.data(), in.data(), &nout, y.data(), 0.0, out.data(), 4,
                      sp.topo.data(), 4, sp.mark.data());
  st.expect({{50, 1, 1}, {51, 1, 1}, {23, 1, 2}}, "btransparseu of e2");
  nz = 0;
  lubslv_btransparsel(o, &nz, y.data(), out.data(), 8, sp.iw.data(), 4, sp.mark.data(), 4,
                      sp.dw.data());
  st.expect({{19, 1, 0}}, "btransparsel of nothing");

  // The reach of column 2's row 3: row 2 (empty) is placed at once.
  std::vector<int32_t> reach(4), zidx(4);
  std::vector<double> z(4, 0.0);
  int32_t nreach = 0;
  lubslv_ureach(o, 2, &nreach, reach.data(), &nz, z.data(), zidx.data(), 4, sp.iw.data(), 12,
                sp.mark.data(), 8, sp.dw.data());
  EXPECT_EQ(nreach, 2);
  EXPECT_EQ(reach[0], 3);
  EXPECT_EQ(reach[1], 2);
  st.expect({{50, 1, 1}, {23, 1, 1}, {51, 1, 1}}, "ureach of column 2");
}

}  // namespace lusolve_test

namespace lusolve_test {

// A chain of n nodes, node p feeding p + 1 with the value 0.5 (and p + 2
// with 0.25 when branch is set), as columns of a unit lower factor.
struct Chain {
  int32_t n;
  std::vector<int32_t> start, len, idx, seq;
  std::vector<double> val;
  Chain(int32_t dim, bool branch) : n(dim), start(dim), len(dim), seq(dim) {
    for (int32_t p = 0; p < n; ++p) {
      start[p] = static_cast<int32_t>(idx.size());
      for (int32_t d = 1; d <= (branch ? 2 : 1); ++d)
        if (p + d < n) {
          idx.push_back(p + d);
          val.push_back(d == 1 ? 0.5 : 0.25);
        }
      len[p] = static_cast<int32_t>(idx.size()) - start[p];
      seq[p] = p;
    }
  }
  lugslv_factor factor() const { return {start.data(), len.data(), val.data(), idx.data()}; }
  // The factor as the dense matrix whose solve it applies: I minus the
  // entries (unit lower); transposed for the U view.
  std::vector<double> dense(double diag) const {
    std::vector<double> m(static_cast<size_t>(n) * n, 0.0);
    for (int32_t p = 0; p < n; ++p) {
      m[static_cast<size_t>(p) * n + p] = diag;
      for (int32_t e = start[p]; e < start[p] + len[p]; ++e)
        m[static_cast<size_t>(idx[e]) * n + p] = -val[e];
    }
    return m;
  }
};

// The triangular solvers directly: a right-hand side near the end of a
// chain is solved through its reach (topological order, work from the
// reach), one at the start abandons the search and sweeps every node (work
// from n); both give the dense solution. Values exactly at the drop
// threshold are dropped.
TEST_F(LuSolve, TriangularSolversTakeBothPaths) {
  const int32_t n = 40;
  const Chain ch(n, true);
  for (int32_t start : {35, 0}) {
    SCOPED_TRACE(start);
    const bool swept = start == 0;
    std::vector<double> b(n, 0.0), win(n, 0.0), x(n, 0.0);
    b[start] = 2.0;
    win[start] = 2.0;
    std::vector<int32_t> in{start}, out(n), topo(n), mark(n, 0);
    int32_t nout = 0;
    lugslv_stats st;
    lugslv_lsolve(sys_, 1, n, 1, ch.seq.data(), 1, 0.0, ch.factor(), 1, win.data(), in.data(),
                  &nout, x.data(), out.data(), mark.data(), &st, topo.data());
    const std::vector<double> ref = lutest::densesolve(ch.dense(1.0), n, b, false);
    EXPECT_LE(lutest::relerr(x, ref), 1e-14);
    expectpattern(x, out.data(), nout, "lsolve");
    expectmarker(mark, out.data(), nout, true, "lsolve");
    std::fill(mark.begin(), mark.end(), 0);
    expectzero(win, "lsolve input");
    EXPECT_EQ(nout, n - start);
    // Sweep order in the plain path; the topological order is the same on a chain.
    for (int32_t t = 0; t < nout; ++t) EXPECT_EQ(out[t], start + t);
    const uint64_t entries = 2 * static_cast<uint64_t>(n - start) - 3;
    EXPECT_EQ(st.numwork, (swept ? n : n - start) + entries);
    EXPECT_EQ(st.symwork, swept ? 0u : entries);

    // The same chain as U by columns, read backwards: node i feeds i - 1
    // and i - 2 (colof the identity, the order list 0 .. n-1).
    std::vector<int32_t> back(n), colof(n), ustart(n), ulen(n), uidx;
    std::vector<double> uval;
    for (int32_t i = 0; i < n; ++i) {
      back[i] = i == 0 ? n : i - 1;
      colof[i] = i;
      ustart[i] = static_cast<int32_t>(uidx.size());
      for (int32_t d = 1; d <= 2; ++d)
        if (i - d >= 0) {
          uidx.push_back(i - d);
          uval.push_back(d == 1 ? 0.5 : 0.25);
        }
      ulen[i] = static_cast<int32_t>(uidx.size()) - ustart[i];
    }
    const lugslv_factor uf{ustart.data(), ulen.data(), uval.data(), uidx.data()};
    std::vector<double> um(static_cast<size_t>(n) * n, 0.0), diag(n, 4.0);
    for (int32_t i = 0; i < n; ++i) {
      um[static_cast<size_t>(i) * n + i] = 4.0;
      for (int32_t e = ustart[i]; e < ustart[i] + ulen[i]; ++e)
        um[static_cast<size_t>(uidx[e]) * n + i] = uval[e];
    }
    const int32_t ustartnode = swept ? n - 1 : 3;
    for (int32_t drop : {0, 1}) {
      std::vector<double> w(n, 0.0), bu(n, 0.0), acc(n, 0.0);
      std::fill(x.begin(), x.end(), 0.0);
      w[ustartnode] = bu[ustartnode] = 3.0;
      in[0] = ustartnode;
      if (drop)
        lugslv_usolvedrop(sys_, 0, n, n - 1, back.data(), colof.data(), 1e-14, 0.0, diag.data(), uf,
                          1, w.data(), in.data(), &nout, x.data(), out.data(), &st, n, topo.data(),
                          n, mark.data(), n, acc.data());
      else
        lugslv_usolve(sys_, 0, n, n - 1, back.data(), colof.data(), 0.0, diag.data(), uf, 1,
                      w.data(), in.data(), &nout, x.data(), out.data(), &st, n, topo.data(), n,
                      mark.data());
      const std::vector<double> uref = lutest::densesolve(um, n, bu, false);
      EXPECT_LE(lutest::relerr(x, uref), 1e-14) << "usolve drop " << drop;
      expectpattern(x, out.data(), nout, "usolve");
      expectmarker(mark, out.data(), nout, false, "usolve");
      expectzero(w, "usolve input");
      expectzero(acc, "usolve accumulator");
      EXPECT_EQ(nout, ustartnode + 1);
      // Reach 3, 2, 1, 0 (lengths plus one: 3 + 3 + 2 + 1 < 10): numeric
      // work from 4 / 2; the sweep starts from n.
      const uint64_t uentries = 2 * static_cast<uint64_t>(ustartnode + 1) - 3;
      EXPECT_EQ(st.numwork, (swept ? n : (ustartnode + 1) / 2) + uentries);
    }
    // Transposed by rows: node c has row c of the U view, feeding c + 1 and
    // c + 2 (the chain's columns); the search always completes.
    std::vector<double> ct(n, 0.0), bt(n, 0.0), y(n, 0.0);
    ct[start] = bt[start] = 1.5;
    in[0] = start;
    lugslv_utsolve(sys_, 0, n, colof.data(), 0.0, diag.data(), ch.factor(), 1, ct.data(),
                   in.data(), &nout, y.data(), out.data(), &st, topo.data(), mark.data());
    std::vector<double> tm = ch.dense(4.0);
    for (double &v : tm) v = -v;
    for (int32_t i = 0; i < n; ++i) tm[static_cast<size_t>(i) * n + i] = 4.0;
    const std::vector<double> tref = lutest::densesolve(tm, n, bt, false);
    EXPECT_LE(lutest::relerr(y, tref), 1e-14) << "utsolve";
    expectpattern(y, out.data(), nout, "utsolve");
    expectmarker(mark, out.data(), nout, false, "utsolve");
    EXPECT_EQ(nout, n - start);
    EXPECT_EQ(st.symwork, entries);
    EXPECT_EQ(st.numwork, static_cast<uint64_t>(n - start) / 4 + entries);
  }

  // Thresholds: a value equal to the threshold is dropped (the tests keep
  // strictly larger values), and an empty factor only moves the input.
  std::vector<double> win(n, 0.0), x(n, 0.0);
  std::vector<int32_t> in{3, 7}, out(n), topo(n), mark(n, 0);
  win[3] = 0.5;
  win[7] = 0.25;
  int32_t nout = 0;
  lugslv_stats st;
  lugslv_lsolveclear(sys_, 0, n, 1, ch.seq.data(), 0, 0.25, ch.factor(), 2, win.data(), in.data(),
                     &nout, x.data(), out.data(), mark.data(), &st, topo.data());
  EXPECT_EQ(nout, 1);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(x[3], 0.5);
  EXPECT_EQ(x[7], 0.0);
  EXPECT_EQ(st.numwork, 2u);
  EXPECT_EQ(st.symwork, 0u);
  expectzero(win, "move");
  expectmarker(mark, out.data(), 0, false, "move");
}

// Searches abandoned after a few nodes (a hub column longer than a quarter
// of the dimension) and after many: the plain sweep that follows gives the
// dense solution, the marker comes back all zero, and an input entry of
// -0.0 comes back as +0.0 like every other consumed entry.
TEST_F(LuSolve, AbandonedSearchesClearTheirMarksAndConsumeSignedZeros) {
  const int32_t n = 200, hub = 10;
  // L by columns: j feeds j + 1 below 100, the hub also rows 12 .. 70;
  // nodes from 100 on are empty.
  std::vector<int32_t> lstart(n), llen(n), lidx, seq(n);
  std::vector<double> lval;
  std::vector<double> lm(static_cast<size_t>(n) * n, 0.0);
  for (int32_t j = 0; j < n; ++j) {
    seq[j] = j;
    lstart[j] = static_cast<int32_t>(lidx.size());
    lm[static_cast<size_t>(j) * n + j] = 1.0;
    if (j < 99) {
      lidx.push_back(j + 1);
      lval.push_back(0.5);
    }
    if (j == hub)
      for (int32_t r = hub + 2; r <= 70; ++r) {
        lidx.push_back(r);
        lval.push_back(0.125);
      }
    llen[j] = static_cast<int32_t>(lidx.size()) - lstart[j];
    for (int32_t e = lstart[j]; e < lstart[j] + llen[j]; ++e)
      lm[static_cast<size_t>(lidx[e]) * n + j] = -lval[e];
  }
  const lugslv_factor lf{lstart.data(), llen.data(), lval.data(), lidx.data()};
  // U by columns, swept from n - 1 down: i feeds i - 1 from 100 on, the node
  // 189 also rows 129 .. 187; nodes below 100 are empty.
  const int32_t uhub = 189;
  std::vector<int32_t> ustart(n), ulen(n), uidx, back(n), colof(n);
  std::vector<double> uval, diag(n, 2.0);
  std::vector<double> um(static_cast<size_t>(n) * n, 0.0);
  for (int32_t i = 0; i < n; ++i) {
    back[i] = i == 0 ? n : i - 1;
    colof[i] = i;
    ustart[i] = static_cast<int32_t>(uidx.size());
    um[static_cast<size_t>(i) * n + i] = 2.0;
    if (i >= 100) {
      uidx.push_back(i - 1);
      uval.push_back(0.5);
    }
    if (i == uhub)
      for (int32_t r = 129; r <= 187; ++r) {
        uidx.push_back(r);
        uval.push_back(0.125);
      }
    ulen[i] = static_cast<int32_t>(uidx.size()) - ustart[i];
    for (int32_t e = ustart[i]; e < ustart[i] + ulen[i]; ++e)
      um[static_cast<size_t>(uidx[e]) * n + i] = uval[e];
  }
  const lugslv_factor uf{ustart.data(), ulen.data(), uval.data(), uidx.data()};

  auto range = [](int32_t a, int32_t b) {
    std::vector<int32_t> v;
    for (int32_t i = a; i <= b; ++i) v.push_back(i);
    return v;
  };
  struct Case {
    const char *what;
    std::vector<int32_t> l, u;  // inputs: the first gets -0.0, the rest 1.0 + i/64
  };
  std::vector<int32_t> lmany = range(100, 129), umany = range(0, 29);
  lmany.push_back(hub);
  umany.push_back(uhub);
  const std::vector<Case> cases = {
      {"hub first", {150, hub}, {50, uhub}},
      {"chain into the hub", {150, 4}, {50, 195}},
      {"many finished nodes", lmany, umany},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (int32_t upper : {0, 1}) {
      const std::vector<int32_t> &in = upper ? c.u : c.l;
      std::vector<double> win(n, 0.0), b(n, 0.0), x(n, 0.0);
      for (size_t t = 0; t < in.size(); ++t) {
        win[in[t]] = t == 0 ? -0.0 : 1.0 + in[t] / 64.0;
        b[in[t]] = win[in[t]];
      }
      std::vector<int32_t> out(n), topo(n), mark(n, 0);
      int32_t nout = 0;
      lugslv_stats st;
      if (upper)
        lugslv_usolve(sys_, 0, n, n - 1, back.data(), colof.data(), 0.0, diag.data(), uf,
                      static_cast<int32_t>(in.size()), win.data(), in.data(), &nout, x.data(),
                      out.data(), &st, n, topo.data(), n, mark.data());
      else
        lugslv_lsolveclear(sys_, 0, n, 1, seq.data(), static_cast<int32_t>(lidx.size()), 0.0, lf,
                           static_cast<int32_t>(in.size()), win.data(), in.data(), &nout,
                           x.data(), out.data(), mark.data(), &st, topo.data());
      const std::vector<double> ref = lutest::densesolve(upper ? um : lm, n, b, false);
      EXPECT_LE(lutest::relerr(x, ref), 1e-14) << "upper " << upper;
      expectpattern(x, out.data(), nout, upper ? "usolve" : "lsolve");
      expectmarker(mark, out.data(), nout, false, upper ? "usolve" : "lsolve");
      for (int32_t i = 0; i < n; ++i)
        EXPECT_TRUE(win[i] == 0.0 && !std::signbit(win[i]))
            << "upper " << upper << " input at " << i;
    }
  }
}

// Searches through nodes with empty columns (or rows) between longer ones:
// the finishing order, and so the output order, the work counts and the
// cleared marker are those of a search that pushes every child, also when
// the budget runs out at such a node.
TEST_F(LuSolve, SearchesThroughEmptyNodesKeepTheirOrderAndCounts) {
  const int32_t n = 64;  // budget 16
  // One pattern serves all three solves: node 0 feeds 5, 6, 8 and 6 feeds 7
  // (L by columns, U' by rows); node 62 feeds 3, 21, 2 and 21 feeds 1, node
  // 63 feeds 3, 20, 2, 4, 9 .. 15 and 20 feeds 1 (U by columns).
  const std::vector<std::vector<int32_t>> feeds = [&] {
    std::vector<std::vector<int32_t>> f(n);
    f[0] = {5, 6, 8};
    f[6] = {7};
    f[62] = {3, 21, 2};
    f[21] = {1};
    f[63] = {3, 20, 2, 4, 9, 10, 11, 12, 13, 14, 15};
    f[20] = {1};
    return f;
  }();
  std::vector<int32_t> start(n), len(n), idx, seq(n), colof(n), back(n);
  std::vector<double> val, diag(n, 2.0);
  std::vector<double> lm(static_cast<size_t>(n) * n, 0.0), um = lm;
  for (int32_t i = 0; i < n; ++i) {
    seq[i] = colof[i] = i;
    back[i] = i == 0 ? n : i - 1;
    start[i] = static_cast<int32_t>(idx.size());
    len[i] = static_cast<int32_t>(feeds[i].size());
    lm[static_cast<size_t>(i) * n + i] = 1.0;
    um[static_cast<size_t>(i) * n + i] = 2.0;
    for (int32_t r : feeds[i]) {
      const double v = 0.25 + r / 128.0;
      idx.push_back(r);
      val.push_back(v);
      lm[static_cast<size_t>(r) * n + i] = -v;
      um[static_cast<size_t>(r) * n + i] = v;
    }
  }
  const lugslv_factor f{start.data(), len.data(), val.data(), idx.data()};

  struct Case {
    const char *what;
    int kind;  // 0 L, 1 U, 2 U'
    int32_t from;
    std::vector<int32_t> order;  // output order when the search completes
    uint64_t symwork, numwork;
  };
  const std::vector<Case> cases = {
      {"L", 0, 0, {0, 8, 6, 7, 5}, 4, 5 + 4},
      {"U", 1, 62, {62, 2, 21, 1, 3}, 4, 5 / 2 + 4},
      // 63 costs 12, 3 one more, 20 two, and 1 reaches 16: abandoned there.
      {"U abandoned at an empty node", 1, 63, {}, 3, n + 12},
      {"U'", 2, 0, {0, 8, 6, 7, 5}, 4, 5 / 4 + 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> win(n, 0.0), b(n, 0.0), x(n, 0.0);
    win[c.from] = b[c.from] = 1.5;
    std::vector<int32_t> in{c.from}, out(n), topo(n), mark(n, 0);
    int32_t nout = 0;
    lugslv_stats st;
    if (c.kind == 0)
      lugslv_lsolveclear(sys_, 0, n, 1, seq.data(), static_cast<int32_t>(idx.size()), 0.0, f, 1,
                         win.data(), in.data(), &nout, x.data(), out.data(), mark.data(), &st,
                         topo.data());
    else if (c.kind == 1)
      lugslv_usolve(sys_, 0, n, n - 1, back.data(), colof.data(), 0.0, diag.data(), f, 1,
                    win.data(), in.data(), &nout, x.data(), out.data(), &st, n, topo.data(), n,
                    mark.data());
    else
      lugslv_utsolve(sys_, 0, n, colof.data(), 0.0, diag.data(), f, 1, win.data(), in.data(),
                     &nout, x.data(), out.data(), &st, topo.data(), mark.data());
    const std::vector<double> ref = lutest::densesolve(c.kind == 0 ? lm : um, n, b, false);
    EXPECT_LE(lutest::relerr(x, ref), 1e-14);
    expectpattern(x, out.data(), nout, c.what);
    expectmarker(mark, out.data(), nout, false, c.what);
    expectzero(win, c.what);
    if (!c.order.empty()) {
      EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + nout), c.order);
    }
    EXPECT_EQ(st.symwork, c.symwork);
    EXPECT_EQ(st.numwork, c.numwork);
  }
}

// A factor of 4 entries a node or more takes the numeric loops two entries
// a step, of 8 or more four; they must give the same bits, patterns and work
// as the plain loops. Node lengths 0 .. 13 cover every remainder and the
// short nodes; values of mixed magnitudes make any change of order or a lost
// entry show in the bits. Each solve runs with the entry count unknown
// (plain) and given at both densities.
TEST_F(LuSolve, WideNodesGiveThePlainLoopsBits) {
  const int32_t n = 60;
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> mag(-3.0, 3.0);
  // Node p of the lower factor feeds rows after p, node p of the upper one
  // rows before p; lengths cycle through 0 .. 13 where there is room.
  std::vector<int32_t> lstart(n), llen(n), lidx, ustart(n), ulen(n), uidx;
  std::vector<double> lval, uval, diag(n);
  for (int32_t p = 0; p < n; ++p) {
    std::vector<int32_t> below, above;
    for (int32_t r = 0; r < n; ++r)
      if (r != p) (r < p ? below : above).push_back(r);
    std::shuffle(below.begin(), below.end(), gen);
    std::shuffle(above.begin(), above.end(), gen);
    const int32_t want = p % 14;
    lstart[p] = static_cast<int32_t>(lidx.size());
    for (int32_t k = 0; k < want && k < static_cast<int32_t>(above.size()); ++k) {
      lidx.push_back(above[k]);
      lval.push_back(std::ldexp(mag(gen), -2 - static_cast<int>(gen() % 6)));
    }
    llen[p] = static_cast<int32_t>(lidx.size()) - lstart[p];
    ustart[p] = static_cast<int32_t>(uidx.size());
    for (int32_t k = 0; k < want && k < static_cast<int32_t>(below.size()); ++k) {
      uidx.push_back(below[k]);
      uval.push_back(std::ldexp(mag(gen), -2 - static_cast<int>(gen() % 6)));
    }
    ulen[p] = static_cast<int32_t>(uidx.size()) - ustart[p];
    diag[p] = 1.5 + (p % 5) * 0.25;
  }
  std::vector<int32_t> seq(n), colof(n), back(n), ord(2 * n);
  for (int32_t i = 0; i < n; ++i) {
    seq[i] = colof[i] = ord[2 * i] = ord[2 * i + 1] = i;
    back[i] = i == 0 ? n : i - 1;
  }

  struct Out {
    std::vector<double> x;
    std::vector<int32_t> idx;
    uint64_t symwork, numwork;
  };
  // kind 0: L forward, 1: the unit solve backward (over the upper nodes),
  // 2: U by the order array, 3: U by the list, 4: U with dropping by the
  // order array, 5: the transposed solve (over the lower nodes).
  auto run = [&](int kind, int32_t from, int64_t nnz) {
    const lugslv_factor lf{lstart.data(), llen.data(), lval.data(), lidx.data(), nnz};
    const lugslv_factor uf{ustart.data(), ulen.data(), uval.data(), uidx.data(), nnz};
    std::vector<double> win(n, 0.0), x(n, 0.0), acc(n, 0.0);
    std::vector<int32_t> in, out(n), topo(n), mark(n, 0);
    for (int32_t t = 0; t < 3 && from + t < n && from - t >= 0; ++t) {
      const int32_t i = kind == 0 || kind == 5 ? from + t : from - t;
      in.push_back(i);
      win[i] = 1.0 + t;
    }
    const int32_t nin = static_cast<int32_t>(in.size());
    const int32_t nl = static_cast<int32_t>(lidx.size()), nu = static_cast<int32_t>(uidx.size());
    int32_t nout = 0;
    lugslv_stats st;
    if (kind == 0)
      lugslv_lsolveclear(sys_, 0, n, 1, seq.data(), nl, 1e-300, lf, nin, win.data(), in.data(),
                         &nout, x.data(), out.data(), mark.data(), &st, topo.data());
    else if (kind == 1)
      lugslv_lsolveclear(sys_, 0, n, 0, seq.data(), nu, 1e-300, uf, nin, win.data(), in.data(),
                         &nout, x.data(), out.data(), mark.data(), &st, topo.data());
    else if (kind == 2)
      lugslv_usolveorder(sys_, 0, n, ord.data(), n, colof.data(), 1e-300,
                         diag.data(), uf, nin, win.data(), in.data(), &nout, x.data(), out.data(),
                         &st, topo.data(), mark.data());
    else if (kind == 3)
      lugslv_usolve(sys_, 0, n, n - 1, back.data(), colof.data(), 1e-300, diag.data(), uf, nin,
                    win.data(), in.data(), &nout, x.data(), out.data(), &st, n, topo.data(), n,
                    mark.data());
    else if (kind == 4)
      lugslv_usolvedroporder(sys_, 0, n, ord.data(), n, colof.data(), 1e-14,
                             1e-300, diag.data(), uf, nin, win.data(), in.data(), &nout, x.data(),
                             out.data(), &st, topo.data(), mark.data(), acc.data());
    else
      lugslv_utsolve(sys_, 0, n, colof.data(), 1e-300, diag.data(), lf, nin, win.data(),
                     in.data(), &nout, x.data(), out.data(), &st, topo.data(), mark.data());
    expectzero(win, "input");
    expectzero(acc, "acc");
    return Out{x, std::vector<int32_t>(out.begin(), out.begin() + nout), st.symwork, st.numwork};
  };
  for (int kind = 0; kind < 6; ++kind)
    // From the far end the reach stays small and is solved in its order;
    // from the near end the search is abandoned for the sweep (the
    // transposed solve follows its whole reach).
    for (int32_t from : {2, n - 3})
      for (int64_t per : {4, 8}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << " from " << from << " per " << per);
        const Out plain = run(kind, from, 0), widened = run(kind, from, per * n);
        ASSERT_EQ(plain.idx, widened.idx);
        EXPECT_GT(plain.idx.size(), 0u);
        for (int32_t i = 0; i < n; ++i)
          EXPECT_EQ(std::bit_cast<uint64_t>(plain.x[i]), std::bit_cast<uint64_t>(widened.x[i]))
              << i;
        EXPECT_EQ(plain.symwork, widened.symwork);
        EXPECT_EQ(plain.numwork, widened.numwork);
      }
}

// Two right-hand sides of one factor through the paired U solve: each side
// must get the bits, the pattern in its order and the work of its own
// lufslv_ftransparse2, whether the sides share one sweep (both dense) or
// split between a completed search and a sweep.
// The factors carry etas and rows moved to the end of U by replacements,
// and the inputs carry signed zeros and a value that fails the keep test.
TEST_F(LuSolve, PairedUSolvesGiveEachSideItsOwnSolve) {
  std::vector<Matrix> table = {lutest::randomsparse(300, 5, 21, true),
                               lutest::denserows(200, 22, true), basismatrix("e226")};
  uint32_t seed = 40;
  for (Matrix &a : table) {
    SCOPED_TRACE(a.name);
    const int32_t n = a.nrow;
    const LuPtr owner = factored(a);
    ASSERT_TRUE(owner);
    lu *o = owner.get();
    std::mt19937 gen(++seed);
    Space sp(n);
    ASSERT_NO_FATAL_FAILURE(doublecolumns(o, a, sp, gen, 6, false, true));
    ASSERT_GT(o->lupds, 0);
    // The pairs at a 16-byte boundary.
    std::vector<double> pairbuf(2 * static_cast<size_t>(n) + 2, 0.0);
    double *pair = pairbuf.data();
    if (reinterpret_cast<uintptr_t>(pair) % 16 != 0) ++pair;
    auto input = [&](int32_t nz) {
      Sparse s = randomrhs(n, nz, gen);
      if (nz >= 3) {
        s.v[s.idx[0]] = -0.0;
        s.v[s.idx[1]] = 0.0;
        s.v[s.idx[2]] = 1e-300;
      }
      return s;
    };
    auto delta = [&](const Stats &before, int32_t task) {
      workcount wc;
      ludat_getworkcount(o, task, 0, &wc);
      return std::array<double, 2>{
          static_cast<double>(ludat_gettaskcount(o, task, 0) - before.count[task]),
          workcount_todouble(&wc) - before.work[task]};
    };
    for (const auto &nzs : std::vector<std::array<int32_t, 2>>{
             {n, n}, {n / 2, n / 3}, {1, n}, {n, 1}, {1, 1}}) {
      SCOPED_TRACE(testing::Message() << "nonzeros " << nzs[0] << ", " << nzs[1]);
      const Sparse in[2] = {input(nzs[0]), input(nzs[1])};
      std::vector<double> ref[2], got[2];
      std::vector<int32_t> refidx[2], gotidx[2];
      std::array<double, 2> refwork[3], gotwork[3];
      const int32_t tasks[3] = {45, 46, 21};
      Stats before(o);
      for (int k = 0; k < 2; ++k) {
        std::vector<double> w = in[k].v;
        ref[k].assign(n, 0.0);
        refidx[k].assign(n, -1);
        int32_t nout = -1;
        ASSERT_EQ(lufslv_ftransparse2(o, static_cast<int32_t>(in[k].idx.size()), w.data(),
                                      in[k].idx.data(), &nout, ref[k].data(), 0.0, 1e-18,
                                      refidx[k].data(), n, sp.topo.data(), n, sp.mark.data()),
                  0);
        refidx[k].resize(nout);
      }
      for (int t = 0; t < 3; ++t) refwork[t] = delta(before, tasks[t]);
      Stats mid(o);
      std::vector<double> w[2] = {in[0].v, in[1].v};
      for (int k = 0; k < 2; ++k) {
        got[k].assign(n, 0.0);
        gotidx[k].assign(n, -1);
      }
      const int32_t ns[2] = {static_cast<int32_t>(in[0].idx.size()),
                             static_cast<int32_t>(in[1].idx.size())};
      double *const wins[2] = {w[0].data(), w[1].data()};
      const int32_t *const ins[2] = {in[0].idx.data(), in[1].idx.data()};
      double *const xs[2] = {got[0].data(), got[1].data()};
      int32_t *const outs[2] = {gotidx[0].data(), gotidx[1].data()};
      int32_t nout[2] = {-1, -1};
      ASSERT_EQ(lufslv_ftransparse2pair(o, ns, wins, ins, nout, xs, 1e-18, outs, n,
                                        sp.topo.data(), n, sp.mark.data(), pair),
                0);
      for (int t = 0; t < 3; ++t) gotwork[t] = delta(mid, tasks[t]);
      for (int k = 0; k < 2; ++k) {
        gotidx[k].resize(nout[k]);
        EXPECT_EQ(gotidx[k], refidx[k]) << "side " << k;
        for (int32_t i = 0; i < n; ++i)
          ASSERT_EQ(std::bit_cast<uint64_t>(got[k][i]), std::bit_cast<uint64_t>(ref[k][i]))
              << "side " << k << " at " << i;
        expectzero(w[k], "input");
      }
      for (int t = 0; t < 3; ++t) EXPECT_EQ(gotwork[t], refwork[t]) << "task " << tasks[t];
      EXPECT_TRUE(std::all_of(pairbuf.begin(), pairbuf.end(), [](double v) { return v == 0.0; }));
      EXPECT_TRUE(sp.clean());
    }
  }
}

// Every form of the scatter adds v x (or v (-x) for w -= v x); against the
// plain statement each must give the same bits, signed zeros included, touch
// only [b, e), and run the lengths around its loops' ends.
template <bool kAdd, int kForm>
void scatteragainstplain() {
  const double inf = HUGE_VAL;
  const std::array<double, 6> targets{0.0, -0.0, 1.5, -2.25, 3e-300, inf};
  const std::array<double, 5> vals{0.0, -0.0, 0.75, -1.25, 1e300};
  for (const double x : {0.0, -0.0, 2.0, -0.5, 1e10})
    for (int32_t len = 0; len <= 11; ++len)
      for (size_t shift = 0; shift < targets.size(); ++shift) {
        // Entries b .. b+len-1 write places 1 .. len of w, in reverse; 0
        // and len+1 must stay as they were.
        const int32_t b = 3, e = b + len, n = len + 2;
        std::vector<int32_t> idx(e);
        std::vector<double> val(e), w(n), ref(n);
        for (int32_t i = 0; i < n; ++i)
          w[i] = ref[i] = targets[(i + shift) % targets.size()];
        for (int32_t k = b; k < e; ++k) {
          idx[k] = len - (k - b);
          val[k] = vals[(k + shift) % vals.size()];
          if (kAdd)
            ref[idx[k]] += val[k] * x;
          else
            ref[idx[k]] -= val[k] * x;
        }
        lugslv_scatter<kAdd, kForm>(w.data(), idx.data(), val.data(), b, e, x);
        for (int32_t i = 0; i < n; ++i)
          EXPECT_EQ(std::bit_cast<uint64_t>(w[i]), std::bit_cast<uint64_t>(ref[i]))
              << "add " << kAdd << " form " << kForm << " x " << x << " len " << len << " shift "
              << shift << " place " << i;
      }
}

TEST(LuScatter, EveryFormGivesThePlainBits) {
  scatteragainstplain<false, LUGSLV_SINGLE>();
  scatteragainstplain<false, LUGSLV_PAIRS>();
  scatteragainstplain<false, LUGSLV_WIDE>();
  scatteragainstplain<true, LUGSLV_SINGLE>();
  scatteragainstplain<true, LUGSLV_PAIRS>();
  scatteragainstplain<true, LUGSLV_WIDE>();
}

}  // namespace lusolve_test

namespace lusolve_test {

// One complete sparse backward solve's output: values (as bits), the
// pattern in its order, and the calls and work of every task it counted.
struct Solved {
  std::vector<uint64_t> bits;
  std::vector<int32_t> pattern;
  std::vector<uint64_t> calls;
  std::vector<double> work;
};

// Calls and work of every task since the snapshot s, taken into out.
void takestats(Stats &s, Solved *out) {
  uint64_t c[LU_NTASKS];
  double w[LU_NTASKS];
  s.take(c, w);
  out->calls.resize(LU_NTASKS);
  out->work.resize(LU_NTASKS);
  for (int32_t t = 0; t < LU_NTASKS; ++t) {
    out->calls[t] = c[t] - s.count[t], out->work[t] = w[t] - s.work[t];
    s.count[t] = c[t], s.work[t] = w[t];
  }
}

void expectsame(const Solved &got, const Solved &want, const char *what) {
  EXPECT_EQ(got.bits, want.bits) << what << ": values";
  EXPECT_EQ(got.pattern, want.pattern) << what << ": pattern or its order";
  EXPECT_EQ(got.calls, want.calls) << what << ": task calls";
  EXPECT_EQ(got.work, want.work) << what << ": task work";
}

// The pair of backward solves against two single ones on factors with etas:
// every value bit, the order of each pattern and the work of every task are
// the same, for right-hand sides from a unit vector (a hypersparse reach)
// to dense ones (both L^T searches abandoned, one walk for both), and the
// marker and work arrays end clean.
TEST_F(LuSolve, PairOfBackwardSolvesGivesTheBitsOfTwoSingleSolves) {
  std::vector<Matrix> table = {
      lutest::identity(30),
      lutest::randomsparse(500, 5, 41, true),
      lutest::denserows(300, 42, true),
      lutest::randomsparse(40, 30, 43, true),
  };
  for (const char *name : {"e226", "israel"}) table.push_back(basismatrix(name));
  uint32_t seed = 50;
  for (Matrix &a : table) {
    SCOPED_TRACE(a.name);
    const int32_t n = a.nrow;
    const LuPtr owner = factored(a);
    ASSERT_TRUE(owner);
    lu *o = owner.get();
    std::mt19937 gen(++seed);
    Space sp(n), sp2(n);
    ASSERT_NO_FATAL_FAILURE(doublecolumns(o, a, sp, gen, 12, true, false));
    ASSERT_TRUE(ludat_isfactored(o));
    if (n > 30) {
      ASSERT_GT(o->lupds, 0) << "no eta stored";
    }
    // (count of a, count of b): 1 a unit vector, 0 an empty side.
    const int32_t half = std::max(1, n / 2), few = std::min(n, 4);
    const std::array<std::array<int32_t, 2>, 7> cases = {{
        {1, half}, {1, 1}, {few, half}, {half, half}, {n, 1}, {0, half}, {half, 0}}};
    for (const auto &cs : cases) {
      SCOPED_TRACE(testing::Message() << "counts " << cs[0] << " and " << cs[1]);
      const Sparse ra = randomrhs(n, cs[0], gen), rb = randomrhs(n, cs[1], gen);
      Stats st(o);
      // Two single solves, a first.
      Solved want[2];
      const Sparse *rs[2] = {&ra, &rb};
      for (int32_t s = 0; s < 2; ++s) {
        std::vector<double> c = rs[s]->v, y(n, 0.0);
        std::vector<int32_t> out(n, -1);
        int32_t nout = -1;
        lubslv_btransparse(o, static_cast<int32_t>(rs[s]->idx.size()), c.data(),
                           rs[s]->idx.data(), &nout, y.data(), 1e-15, 0.0, out.data(),
                           sp.mark.data(), 2 * n, sp.iw.data(), n, sp.dw.data());
        for (int32_t t = 0; t < nout; ++t) sp.mark[out[t]] = 0;
        ASSERT_TRUE(sp.clean());
        for (double v : y) want[s].bits.push_back(std::bit_cast<uint64_t>(v));
        want[s].pattern.assign(out.begin(), out.begin() + nout);
      }
      Solved bothstats;
      takestats(st, &bothstats);
      // The pair, with its own work arrays for b.
      std::vector<double> ca = ra.v, cb = rb.v, ya(n, 0.0), yb(n, 0.0);
      std::vector<int32_t> oa(n, -1), ob(n, -1);
      int32_t na = -1, nb = -1;
      lubslv_rhs a1{static_cast<int32_t>(ra.idx.size()), ca.data(), ra.idx.data(), &na,
                    ya.data(), oa.data(), sp.iw.data(), sp.dw.data()};
      lubslv_rhs b1{static_cast<int32_t>(rb.idx.size()), cb.data(), rb.idx.data(), &nb,
                    yb.data(), ob.data(), sp2.iw.data(), sp2.dw.data()};
      ASSERT_EQ(lubslv_btransparsepair(o, 1e-15, &a1, &b1, sp.mark.data(), 2 * n, n), 0);
      EXPECT_TRUE(sp.clean()) << "marker and a's work";
      EXPECT_TRUE(sp2.clean()) << "b's work";
      expectzero(ca, "a's right-hand side");
      expectzero(cb, "b's right-hand side");
      Solved got[2], pairstats;
      takestats(st, &pairstats);
      for (double v : ya) got[0].bits.push_back(std::bit_cast<uint64_t>(v));
      for (double v : yb) got[1].bits.push_back(std::bit_cast<uint64_t>(v));
      got[0].pattern.assign(oa.begin(), oa.begin() + na);
      got[1].pattern.assign(ob.begin(), ob.begin() + nb);
      expectsame(got[0], want[0], "a");
      expectsame(got[1], want[1], "b");
      expectsame(pairstats, bothstats, "both");
    }
  }
}

}  // namespace lusolve_test
