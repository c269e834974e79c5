#include <gtest/gtest.h>

#include <algorithm>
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

class LuSolve : public testing::Test {
 protected:
  void SetUp() override { sys_ = lutest::makesys(); }
  void TearDown() override { sysenv_destroy(&sys_); }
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
    lu *o = nullptr;
    ASSERT_EQ(ludat_create(sys_, n, n, &o), 0);
    std::unique_ptr<lu, void (*)(lu *)> owner(o, [](lu *p) { ludat_free(&p); });
    ASSERT_EQ(lutest::factorize(o, a, Input::Col, static_cast<int32_t>(6 * a.nnz() + 20 * n)), 0);
    ASSERT_TRUE(ludat_isfactored(o));
    checkall(o, a, ++seed, 1e-10);
    // Replacements by twice the old column with a few small entries added
    // keep B as well conditioned as it was.
    std::mt19937 gen(seed);
    Space sp(n);
    int32_t stored = 0;
    for (int32_t rep = 0; rep < 8; ++rep) {
      const int32_t k = static_cast<int32_t>(gen() % static_cast<uint32_t>(n));
      std::vector<Entry> col = a.cols[k];
      for (Entry &e : col) e.value *= 2.0;
      for (int32_t i : randomrhs(n, std::min(n, 3), gen).idx) {
        if (std::none_of(col.begin(), col.end(), [i](const Entry &e) { return e.row == i; }))
          col.push_back({i, 1e-3});
      }
      const int32_t lupds = o->lupds;
      const int32_t code = lutest::replace(o, sp, k, col, rep % 2 == 1);
      ASSERT_TRUE(code == 0 || code == 23) << code;
      a.cols[k] = col;
      stored += o->lupds > lupds;
    }
    if (n > 30) EXPECT_GT(stored, 0) << "no replacement stored an eta";
    checkall(o, a, ++seed, 1e-10);
  }
}

}  // namespace lusolve_test
