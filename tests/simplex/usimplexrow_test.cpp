#include "simplex/usimplexrow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "simplextest.h"

namespace usimplexrow_test {

using simplextest::Env;
using simplextest::Matrix;

// The state the simplex keeps: status keys, the basis list and the lazy row
// copy with its extra-column list.
struct State {
  int32_t m, n;
  Matrix A, At;
  std::vector<int32_t> skx, basis, rowlen, extralist, extramarks;
  int32_t extracount = 0;
  bool withlen;
  State(Env &env, const simplextest::Lp &lp, bool len, std::mt19937 &gen, bool fixsome = true)
      : m(lp.m), n(lp.n), A(env, lp.m, lp.cols), skx(lp.n, SIMPLEX_SK_LO), basis(lp.basis),
        extralist(lp.n), extramarks(lp.n, 0), withlen(len) {
    for (int32_t j = 0; j < n; ++j)
      if (fixsome && gen() % 10 == 0) skx[j] = SIMPLEX_SK_FX;
    for (int32_t e : basis)
      if (e >= m) skx[e - m] = SIMPLEX_SK_BS;
    // The owner's build: rows of every column that is neither basic nor fixed.
    std::vector<simplextest::Column> kept(n);
    for (int32_t j = 0; j < n; ++j)
      if (skx[j] != SIMPLEX_SK_BS && skx[j] != SIMPLEX_SK_FX) kept[j] = lp.cols[j];
    Matrix K(env, m, kept);
    At = K.transpose();
    if (withlen)
      for (int32_t i = 0; i < m; ++i) rowlen.push_back(static_cast<int32_t>(At.a->ptre[i] - At.a->ptrb[i]));
  }
  // The columns the rows and the list together stand for: a column counts
  // when it is in the rows xor listed.
  std::set<int32_t> represented() const {
    std::set<int32_t> inrows;
    for (int32_t i = 0; i < m; ++i) {
      const int64_t b = At.a->ptrb[i];
      const int64_t e = withlen ? b + rowlen[i] : At.a->ptre[i];
      for (int64_t s = b; s < e; ++s) inrows.insert(At.a->sub[s]);
    }
    std::set<int32_t> out;
    for (int32_t j = 0; j < n; ++j) {
      const bool listed = extramarks[j] != 0;
      if (inrows.count(j) != listed) out.insert(j);
    }
    return out;
  }
  void update(Env &env, simplex_param &p, simplex_info &info, int32_t entering, int32_t leaving) {
    usimplex_rowcopyupdate(env.sys, &p, &info, m, n, skx.data(), A, At.a, spmat_getnnz(A.a),
                           withlen ? rowlen.data() : nullptr, &extracount, extralist.data(),
                           extramarks.data(), entering, leaving);
  }
};

// After many random basis changes the rows plus the list stand for exactly
// the nonbasic, non-fixed structurals, the list marks are consistent, and
// every row entry still carries its matrix value.
TEST(SimplexRowCopy, RandomBasisChangesAgainstAFreshBuild) {
  for (bool withlen : {true, false}) {
    SCOPED_TRACE(withlen ? "with rowlen" : "without rowlen");
    Env env;
    std::mt19937 gen(5);
    // Dense enough that some columns are expensive to take out of the rows.
    simplextest::Lp lp = simplextest::randomlp(200, 600, 4, 120, 11);
    for (int32_t j = 0; j < 20; ++j)
      for (int32_t i = 0; i < 200; i += 2) lp.cols[j].push_back({i, 0.5});
    for (auto &c : lp.cols) {
      std::sort(c.begin(), c.end());
      c.erase(std::unique(c.begin(), c.end(), [](auto &x, auto &y) { return x.first == y.first; }), c.end());
    }
    State s(env, lp, withlen, gen);
    simplex_param p = simplextest::defaultparam();
    simplex_info info = simplextest::resetinfo(env.sys);
    int32_t listedonce = 0;
    for (int32_t it = 0; it < 200; ++it) {
      const int32_t pos = static_cast<int32_t>(gen() % s.m);
      int32_t j;
      do j = static_cast<int32_t>(gen() % s.n);
      while (s.skx[j] == SIMPLEX_SK_BS || s.skx[j] == SIMPLEX_SK_FX);
      if (it % 7 == 0) j = static_cast<int32_t>(gen() % 20);  // a dense one
      if (s.skx[j] == SIMPLEX_SK_BS || s.skx[j] == SIMPLEX_SK_FX) continue;
      const int32_t leaving = s.basis[pos];
      if (leaving >= s.m) s.skx[leaving - s.m] = gen() % 8 == 0 ? SIMPLEX_SK_FX : SIMPLEX_SK_UP;
      s.skx[j] = SIMPLEX_SK_BS;
      s.basis[pos] = s.m + j;
      s.update(env, p, info, s.m + j, leaving);
      listedonce = std::max(listedonce, s.extracount);
      std::set<int32_t> want;
      for (int32_t k = 0; k < s.n; ++k)
        if (s.skx[k] != SIMPLEX_SK_BS && s.skx[k] != SIMPLEX_SK_FX) want.insert(k);
      // A fixed column that left is neither listed nor in the rows.
      ASSERT_EQ(s.represented(), want) << "after change " << it;
      for (int32_t q = 0; q < s.extracount; ++q) ASSERT_EQ(s.extramarks[s.extralist[q]], q + 1);
    }
    EXPECT_GT(listedonce, 0);
    for (int32_t i = 0; i < s.m; ++i)
      for (int64_t t = s.At.a->ptrb[i]; t < s.At.a->ptre[i]; ++t) {
        const int32_t j = s.At.a->sub[t];
        const auto it = std::find_if(lp.cols[j].begin(), lp.cols[j].end(), [&](auto &e) { return e.first == i; });
        ASSERT_NE(it, lp.cols[j].end());
        EXPECT_EQ(it->second, s.At.a->val[t]);
      }
  }
}

// A cheap column leaves its rows on entry and is listed on leaving; an
// expensive one is listed on entry and is back to normal after leaving.
TEST(SimplexRowCopy, EnterAndLeave) {
  Env env;
  std::mt19937 gen(1);
  simplextest::Lp lp;
  lp.m = 2;
  lp.n = 3;
  lp.cols = {{{0, 1.0}, {1, 2.0}}, {{0, 3.0}}, {{1, 4.0}}};
  lp.basis = {0, 1};
  State s(env, lp, false, gen, false);
  simplex_param p = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  s.skx[0] = SIMPLEX_SK_BS;
  s.update(env, p, info, 2 + 0, 1);  // a logical leaves: ignored
  EXPECT_EQ(s.extracount, 0);
  EXPECT_EQ(s.At.a->ptre[0] - s.At.a->ptrb[0], 1);
  EXPECT_EQ(s.At.a->ptre[1] - s.At.a->ptrb[1], 1);
  s.skx[0] = SIMPLEX_SK_LO;
  s.update(env, p, info, 1, 2 + 0);  // column 0 leaves: listed, rows untouched
  EXPECT_EQ(s.extracount, 1);
  EXPECT_EQ(s.extramarks[0], 1);
  s.skx[0] = SIMPLEX_SK_BS;
  s.update(env, p, info, 2 + 0, 0);  // enters again: off the list only
  EXPECT_EQ(s.extracount, 0);
  EXPECT_EQ(s.At.a->ptre[0] - s.At.a->ptrb[0], 1);
}

}  // namespace usimplexrow_test
