#include "math/lindep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "lu/ludat.h"
#include "lu/lufac.h"
#include "rowstores.h"

namespace lindep_test {

using rowstores::Row;

// A with its right-hand sides and row flags, and the two stores of A.
struct Problem {
  int32_t m = 0, n = 0;
  std::vector<Row> rows;
  std::vector<double> rhs;
  std::vector<int32_t> rowflag;
  rowstores::Stores st;

  Problem(int32_t nrow, int32_t ncol, std::vector<Row> r) : m(nrow), n(ncol), rows(std::move(r)) {
    rowflag.assign(m, 0);
    rhs.resize(m);
    for (int32_t i = 0; i < m; ++i) rhs[i] = 1.0 + 0.25 * i;
    build();
  }
  void build() { st.build(m, n, rows); }
  double at(int32_t i, int32_t j) const {
    for (auto [c, v] : rows[i])
      if (c == j) return v;
    return 0.0;
  }
};

// Rows as dense coefficient lists.
Problem dense(const std::vector<std::vector<double>> &a) {
  const int32_t m = static_cast<int32_t>(a.size()), n = m ? static_cast<int32_t>(a[0].size()) : 0;
  std::vector<Row> rows(m);
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < n; ++j)
      if (a[i][j] != 0.0) rows[i].push_back({j, a[i][j]});
  return Problem(m, n, rows);
}

Row combine(const std::vector<std::pair<double, const Row *>> &terms) {
  std::vector<std::pair<int32_t, double>> acc;
  for (auto [f, r] : terms)
    for (auto [j, v] : *r) acc.push_back({j, f * v});
  std::sort(acc.begin(), acc.end(), [](auto &a, auto &b) { return a.first < b.first; });
  Row out;
  for (auto [j, v] : acc) {
    if (!out.empty() && out.back().first == j)
      out.back().second += v;
    else
      out.push_back({j, v});
  }
  out.erase(std::remove_if(out.begin(), out.end(), [](auto &e) { return std::fabs(e.second) < 1e-14; }),
            out.end());
  return out;
}

// Rank of the listed rows by Gaussian elimination with partial pivoting.
int32_t denserank(const Problem &p, const std::vector<int32_t> &which) {
  std::vector<std::vector<double>> a;
  for (int32_t i : which) {
    std::vector<double> r(p.n, 0.0);
    for (auto [j, v] : p.rows[i]) r[j] = v;
    a.push_back(r);
  }
  int32_t rank = 0;
  for (int32_t c = 0; c < p.n && rank < static_cast<int32_t>(a.size()); ++c) {
    int32_t piv = rank;
    for (int32_t i = rank; i < static_cast<int32_t>(a.size()); ++i)
      if (std::fabs(a[i][c]) > std::fabs(a[piv][c])) piv = i;
    if (std::fabs(a[piv][c]) < 1e-9) continue;
    std::swap(a[piv], a[rank]);
    for (int32_t i = rank + 1; i < static_cast<int32_t>(a.size()); ++i) {
      const double f = a[i][c] / a[rank][c];
      for (int32_t j = c; j < p.n; ++j) a[i][j] -= f * a[rank][j];
    }
    ++rank;
  }
  return rank;
}

// Solves M' y = b for a dense square M (by columns); false when singular.
bool solvetransposed(std::vector<std::vector<double>> cols, std::vector<double> b,
                     std::vector<double> &y) {
  // M' y = b: row k of M' is column k of M.
  const size_t n = b.size();
  auto &a = cols;
  for (size_t c = 0; c < n; ++c) {
    size_t piv = c;
    for (size_t i = c; i < n; ++i)
      if (std::fabs(a[i][c]) > std::fabs(a[piv][c])) piv = i;
    if (std::fabs(a[piv][c]) < 1e-12) return false;
    std::swap(a[piv], a[c]);
    std::swap(b[piv], b[c]);
    for (size_t i = c + 1; i < n; ++i) {
      const double f = a[i][c] / a[c][c];
      for (size_t j = c; j < n; ++j) a[i][j] -= f * a[c][j];
      b[i] -= f * b[c];
    }
  }
  y.assign(n, 0.0);
  for (size_t c = n; c-- > 0;) {
    double s = b[c];
    for (size_t j = c + 1; j < n; ++j) s -= a[c][j] * y[j];
    y[c] = s / a[c][c];
  }
  return true;
}

struct Result {
  int32_t code = -1, ndep = 0;
  std::vector<int32_t> basis, deprows, rowflag;
  std::vector<double> depval;
  lindep_work work{};
  std::string log;
};

struct Counter {
  int32_t calls = 0;
  int32_t stopat = -1;  // from this call (0, 1, ...) on the working stage answers value
  int32_t value = 0;
  int32_t stage0 = 0, stage2 = 0;
  const lindep_work *work = nullptr;
  int32_t stopatprobe = 0;  // answer value once this many probes were made
};

int32_t counting(void *data, int32_t stage) {
  Counter *c = static_cast<Counter *>(data);
  const int32_t k = c->calls++;
  if (stage == 0) return c->stage0;
  if (stage == 2) return c->stage2;
  if (c->stopat >= 0 && k >= c->stopat) return c->value;
  if (c->stopatprobe > 0 && c->work && c->work->nprobe >= c->stopatprobe) return c->value;
  return 0;
}

void collect(void *user, const char *text) { static_cast<std::string *>(user)->append(text); }

class LindepTest : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 1, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
    sysenv_setmsgcallback(sys, 0, &log, collect);
    pool = bufenv_create(sys, 64, 0);
    ASSERT_NE(pool, nullptr);
    lindep_setdefaults(&par);
  }
  void TearDown() override {
    bufenv_destroy(&pool);
    sysenv_destroy(&sys);
  }

  Result run(const Problem &p, Counter *cnt = nullptr) {
    Result r;
    r.basis.assign(std::max(p.m, 1), -7);
    r.deprows.assign(std::max(p.m, 1), -7);
    r.depval.assign(std::max(p.m, 1), -7.0);
    r.rowflag = p.rowflag;
    r.rowflag.push_back(0);
    log.clear();
    if (cnt) cnt->work = &r.work;
    const spmat arows = p.st.byrows(), acols = p.st.bycols();
    r.code = lindep_check(sys, pool, &par, &r.work, p.m, p.n, &arows, &acols, p.rhs.data(),
                          r.rowflag.data(), r.basis.data(), &r.ndep, r.deprows.data(),
                          r.depval.data(), cnt, cnt ? counting : nullptr);
    r.log = log;
    r.rowflag.resize(p.m);
    return r;
  }

  // The returned basis factors to full rank, and every reported row has a
  // certificate from it: y'B = e_pos for the position of its artificial,
  // y'A = 0, y_r = -1 and depval = Σ y_i rhs_i.
  void verify(const Problem &p, const Result &r) {
    ASSERT_EQ(r.code, 0);
    const int32_t m = p.m;
    for (int32_t i = 0; i < m; ++i) EXPECT_EQ(r.rowflag[i], p.rowflag[i] != 0 ? 1 : 0) << i;
    std::vector<int32_t> seen(m + p.n, 0);
    std::vector<std::vector<double>> b(m, std::vector<double>(m, 0.0));  // b[k] = column k
    for (int32_t k = 0; k < m; ++k) {
      const int32_t c = r.basis[k];
      ASSERT_TRUE(c >= 0 && c < m + p.n) << k;
      ASSERT_EQ(seen[c]++, 0) << "basis code " << c << " twice";
      if (c < m) {
        b[k][c] = -1.0;
      } else {
        for (int32_t i = 0; i < m; ++i)
          if (r.rowflag[i] == 0) b[k][i] = p.at(i, c - m);
      }
    }
    // b holds columns; solvetransposed wants rows of B' = columns of B.
    lu *o = nullptr;
    ASSERT_EQ(ludat_create(sys, m, m, &o), 0);
    int32_t added = -1;
    const spmat acols = p.st.bycols();
    EXPECT_EQ(lindep_refactor(sys, pool, 0, 1, 0, m, p.n, &acols, r.rowflag.data(),
                              r.basis.data(), o, nullptr, &added),
              0);
    EXPECT_EQ(added, 0);
    EXPECT_TRUE(ludat_isfactored(o));
    int32_t rank = -1;
    lufac_getrank(o, &rank);
    EXPECT_EQ(rank, m);
    ludat_free(&o);
    for (int32_t t = 0; t < r.ndep; ++t) {
      const int32_t row = r.deprows[t];
      SCOPED_TRACE(testing::Message() << "dependent row " << row);
      ASSERT_TRUE(row >= 0 && row < m);
      EXPECT_EQ(r.rowflag[row], 0);
      const int32_t pos = static_cast<int32_t>(std::find(r.basis.begin(), r.basis.end(), row) - r.basis.begin());
      ASSERT_LT(pos, m) << "a dependent row keeps its artificial";
      std::vector<double> e(m, 0.0), y;
      e[pos] = 1.0;
      ASSERT_TRUE(solvetransposed(b, e, y));
      EXPECT_NEAR(y[row], -1.0, 1e-9);
      for (int32_t j = 0; j < p.n; ++j) {
        double s = 0.0;
        for (int32_t i = 0; i < m; ++i) s += y[i] * p.at(i, j);
        EXPECT_NEAR(s, 0.0, 1e-9) << "column " << j;
      }
      double dv = 0.0;
      for (int32_t i = 0; i < m; ++i)
        if (i != row) dv += y[i] * p.rhs[i];
      EXPECT_NEAR(r.depval[row], dv, 1e-9);
    }
  }

  // The count of dependent rows the dense rank gives, zero rows left out.
  int32_t expectedcount(const Problem &p) {
    std::vector<int32_t> active;
    for (int32_t i = 0; i < p.m; ++i)
      if (p.rowflag[i] == 0 && !p.rows[i].empty()) active.push_back(i);
    return static_cast<int32_t>(active.size()) - denserank(p, active);
  }

  sysenv *sys = nullptr;
  bufenv *pool = nullptr;
  lindep_param par{};
  std::string log;
};

// Random sparse rows with planted dependencies: row 1 = row 0, row 4 =
// row 2 + row 3, row 8 = 2 row 5 - row 6 + row 7, row 10 = row 9 with row 9
// excluded, row 11 empty.
Problem planted(int32_t m, int32_t n, int32_t per, uint32_t seed, double lo = -1.0, double hi = 1.0) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int32_t> col(0, n - 1);
  std::uniform_real_distribution<double> val(lo, hi);
  std::vector<Row> rows(m);
  for (int32_t i = 0; i < m; ++i) {
    std::set<int32_t> cols;
    while (static_cast<int32_t>(cols.size()) < per) cols.insert(col(gen));
    for (int32_t j : cols) {
      double v = val(gen);
      if (std::fabs(v) < 0.05) v = 0.05;
      rows[i].push_back({j, v});
    }
  }
  rows[1] = rows[0];
  rows[4] = combine({{1.0, &rows[2]}, {1.0, &rows[3]}});
  rows[8] = combine({{2.0, &rows[5]}, {-1.0, &rows[6]}, {1.0, &rows[7]}});
  rows[10] = rows[9];
  rows[11].clear();
  Problem p(m, n, rows);
  p.rowflag[9] = 1;
  p.rhs[1] = p.rhs[0];
  p.rhs[4] = p.rhs[2] + p.rhs[3] + 0.5;  // inconsistent
  return p;
}

// Small fixtures, each with its planted groups: exactly one row of every
// group is reported, and nothing else.
TEST_F(LindepTest, PlantedDependenciesAreFoundExactly) {
  struct Case {
    const char *name;
    Problem p;
    std::vector<std::vector<int32_t>> groups;
  };
  // Rows 2 and 3 own private columns (x3, then x5); once the longest row 1
  // is set aside, row 0 takes x1 in the second pass and the twin row 1,
  // whose artificial stays basic, is the one reported.
  Case twins{"identical rows",
             dense({{1, 1, 1, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, {0, 0, 1, 1, 0, 0}, {0, 0, 0, 1, 1, 1}}),
             {{1}}};
  // Row 3 = row 0 + row 1, a row also depending on the crash's second pass.
  Case sum{"sum of two rows",
           dense({{1, 2, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0}, {0, 0, 1, 1, 1, 0, 0},
                  {1, 3, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1}}),
           {{0, 1, 3}}};
  // Row 1 repeats the excluded row 0: it takes no part, so nothing is reported.
  Case excluded{"twin of an excluded row",
                dense({{1, 1, 0, 0}, {1, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 1}}), {}};
  excluded.p.rowflag[0] = 5;
  Case zero{"zero row", dense({{1, 0, 1, 0}, {0, 0, 0, 0}, {0, 1, 1, 1}, {1, 1, 0, 0}}), {}};
  // Tall: three columns, five rows; two dependencies.
  Case tall{"more rows than columns",
            dense({{1, 0, 2}, {0, 1, 1}, {1, 1, 3}, {2, 0, 4}, {0, 3, 1}}), {{0, 1, 2, 3, 4}}};
  for (Case *c : {&twins, &sum, &excluded, &zero, &tall}) {
    SCOPED_TRACE(c->name);
    const Result r = run(c->p);
    verify(c->p, r);
    EXPECT_EQ(r.ndep, expectedcount(c->p));
    std::vector<int32_t> found(r.deprows.begin(), r.deprows.begin() + r.ndep);
    int32_t ingroups = 0;
    for (const auto &g : c->groups) {
      const int32_t k = static_cast<int32_t>(
          std::count_if(found.begin(), found.end(), [&](int32_t i) { return std::count(g.begin(), g.end(), i) > 0; }));
      ingroups += k;
      if (c != &tall) {
        EXPECT_EQ(k, 1);
      }
    }
    EXPECT_EQ(ingroups, r.ndep);
  }
  const Result r = run(twins.p);
  EXPECT_EQ(r.deprows[0], 1);
  EXPECT_EQ(r.depval[1], twins.p.rhs[0]);
  // The rows of the triangular crash come back with their private columns.
  EXPECT_EQ(r.basis[2], 4 + 3);
  EXPECT_EQ(r.basis[3], 4 + 5);
  EXPECT_EQ(r.basis[0], 4 + 1);
  // The sum's dependency runs through rows the second crash pass assigned.
  par.printlevel = 8;
  const Result s = run(sum.p);
  EXPECT_NE(s.log.find("Crash     : 2"), std::string::npos) << s.log;
  ASSERT_EQ(s.ndep, 1);
  EXPECT_EQ(s.deprows[0], 3);
  EXPECT_GE(s.basis[0], 5);
  EXPECT_GE(s.basis[1], 5);
}

// Larger random problems, wide and tall: the count agrees with the dense
// rank and every certificate holds.
TEST_F(LindepTest, RandomProblemsAgreeWithTheDenseRank) {
  struct {
    int32_t m, n, per;
    uint32_t seed;
  } const cases[] = {{60, 90, 4, 1}, {80, 120, 3, 2}, {70, 50, 4, 3}, {90, 90, 2, 4}, {120, 300, 6, 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.m << "x" << c.n << " seed " << c.seed);
    const Problem p = planted(c.m, c.n, c.per, c.seed);
    const Result r = run(p);
    verify(p, r);
    EXPECT_EQ(r.ndep, expectedcount(p));
    // The twin of the excluded row only when the other rows span it; never the zero row.
    std::vector<int32_t> others;
    for (int32_t i = 0; i < p.m; ++i)
      if (p.rowflag[i] == 0 && i != 10) others.push_back(i);
    const int32_t without = denserank(p, others);
    others.push_back(10);
    const bool spanned = denserank(p, others) == without;
    for (int32_t t = 0; t < r.ndep; ++t) {
      if (!spanned) {
        EXPECT_NE(r.deprows[t], 10);
      }
      EXPECT_NE(r.deprows[t], 11);
    }
    EXPECT_GT(r.work.nprobe, 0);
    // More rows than columns: the trial factorization gives every column that
    // pivots a row, and only the dependent rows are left to probe.
    if (c.m > c.n) {
      EXPECT_EQ(r.work.nprobe, r.ndep);
    }
  }
}

// No crash pivot and no trial pivot: the basis starts with every artificial
// and the probing replaces long columns into small pools until the updates
// run out of room and the factor is made again (with completion) mid-probe.
TEST_F(LindepTest, RefactorizationsDuringTheProbingKeepBasisAndFactorAgreed) {
  Problem p = planted(40, 80, 20, 9, 0.1, 0.45);
  par.tolcrash = 1.0;
  par.printlevel = 3;
  const Result r = run(p);
  verify(p, r);
  EXPECT_EQ(r.ndep, expectedcount(p));
  const size_t pivot = r.log.find("--- BEGIN Pivot");
  ASSERT_NE(pivot, std::string::npos);
  EXPECT_NE(r.log.find("lindep_refactor: Include artificials in factor: 1", pivot), std::string::npos)
      << "no refactorization during the probing";
  EXPECT_EQ(r.work.nprobe, 38);  // every row but the zero row and the excluded one
  if (getenv("LINDEP_LOG")) std::fputs(r.log.c_str(), stderr);
}

// Rows the triangular crash sets aside, each with a column of its own, are
// independent: no factorization runs (the callback sees only the entry and
// the end). With messages on the checker goes the whole way; both ways give
// the same answer.
TEST_F(LindepTest, RowsTheCrashSetsAsideNeedNoFactor) {
  struct Case {
    const char *name;
    Problem p;
    bool aside;
  };
  // A chain: x3 sets row 2 aside, then x2 row 1; row 0 takes the shorter of
  // x0 and x1.
  Case chain{"chain", dense({{1, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 2, 1}}), true};
  // Row 0's own entry is below the crash tolerance; x1 frees it once row 1 has gone.
  Case tiny{"tiny private entry", dense({{1e-8, 1, 0, 0}, {0, 1, 1, 1}, {0, 2, 2, 0}}), true};
  // An excluded twin of row 0 takes no part.
  Case excluded{"excluded twin", dense({{1, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 2, 1}, {1, 1, 0, 0}}),
                true};
  excluded.p.rowflag[3] = 4;
  Case none{"every row excluded", dense({{1, 1}, {0, 1}}), true};
  none.p.rowflag = {1, 2};
  // Twins: one of them is left to the factor and the probing.
  Case twins{"twins", dense({{1, 1, 1, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, {0, 0, 1, 1, 0, 0}, {0, 0, 0, 1, 1, 1}}),
             false};
  for (Case *c : {&chain, &tiny, &excluded, &none, &twins}) {
    SCOPED_TRACE(c->name);
    par.printlevel = 0;
    Counter cnt;
    const Result quiet = run(c->p, &cnt);
    verify(c->p, quiet);
    EXPECT_EQ(quiet.ndep, expectedcount(c->p));
    if (c->aside) {
      EXPECT_EQ(cnt.calls, 2);
    } else {
      EXPECT_GT(cnt.calls, 2);
    }
    par.printlevel = 8;
    const Result loud = run(c->p);
    EXPECT_EQ(loud.code, quiet.code);
    EXPECT_EQ(loud.ndep, quiet.ndep);
    EXPECT_EQ(loud.basis, quiet.basis);
    EXPECT_EQ(loud.rowflag, quiet.rowflag);
    EXPECT_EQ(loud.work.nprobe, quiet.work.nprobe);
    for (int32_t t = 0; t < quiet.ndep; ++t) EXPECT_EQ(loud.deprows[t], quiet.deprows[t]);
  }
  par.printlevel = 0;
  const Result r = run(chain.p);
  EXPECT_EQ(r.basis, (std::vector<int32_t>{3 + 0, 3 + 2, 3 + 3}));
}

TEST_F(LindepTest, EdgeCases) {
  // No rows: the callback's value at entry, else at the end.
  Problem none(0, 3, {});
  EXPECT_EQ(run(none).code, 0);
  Counter c0;
  c0.stage0 = 7;
  c0.stage2 = 5;
  EXPECT_EQ(run(none, &c0).code, 7);
  EXPECT_EQ(c0.calls, 2);
  Counter c2;
  c2.stage2 = 5;
  EXPECT_EQ(run(none, &c2).code, 5);

  // Every row excluded: nothing probed, the basis all artificials.
  Problem all = dense({{1, 1}, {1, 1}, {0, 1}});
  all.rowflag = {1, -3, 2};
  const Result a = run(all);
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.ndep, 0);
  EXPECT_EQ(a.work.nprobe, 0);
  EXPECT_EQ(a.basis, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(a.rowflag, (std::vector<int32_t>{1, 1, 1}));

  // The give-up rule forced on stops after the first fruitless probe.
  Problem g = planted(40, 80, 20, 9, 0.1, 0.45);
  par.tolcrash = 1.0;
  par.wrkrel = -1;
  par.wrkabs = 0;
  const Result gr = run(g);
  EXPECT_EQ(gr.code, 32);
  EXPECT_EQ(gr.work.nprobe, 1);
  EXPECT_EQ(gr.ndep, 0);
  // With the default threshold the rule stays off for so few candidates.
  par.wrkrel = 100;
  par.wrkabs = 5;
  EXPECT_EQ(run(g).code, 0);
}

TEST_F(LindepTest, CallbackStops) {
  const Problem p = dense({{1, 1, 1, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, {0, 0, 1, 1, 0, 0}, {0, 0, 0, 1, 1, 1}});
  // At entry: nothing else happens but the final call.
  Counter entry;
  entry.stage0 = 3;
  const Result e = run(p, &entry);
  EXPECT_EQ(e.code, 3);
  EXPECT_EQ(e.work.nprobe, 0);
  EXPECT_EQ(entry.calls, 2);
  // Inside the first factorization: 6.
  Counter fac;
  fac.stopat = 1;
  fac.value = 9;
  const Result f = run(p, &fac);
  EXPECT_EQ(f.code, 6);
  EXPECT_EQ(f.ndep, 0);
  // After the first probe, which found the twin: its value, the row reported.
  Counter prb;
  prb.stopatprobe = 1;
  prb.value = 77;
  const Result q = run(p, &prb);
  EXPECT_EQ(q.code, 77);
  EXPECT_EQ(q.work.nprobe, 1);
  ASSERT_EQ(q.ndep, 1);
  EXPECT_EQ(q.deprows[0], 1);
  // A final answer only counts when the run succeeded.
  Counter fin;
  fin.stage2 = 4;
  EXPECT_EQ(run(p, &fin).code, 4);
}

// Every allocation fails in turn: 1, the rows found before the failure are
// the first rows of the complete run, and nothing stays allocated.
TEST_F(LindepTest, AllocationFailuresReportTheRowsFoundSoFar) {
  Problem p = planted(40, 80, 20, 9, 0.1, 0.45);
  // Short twins are probed first, so that later refactorizations (which grow
  // the pools) fail after a dependency was found.
  p.rows[0] = {{0, 0.3}, {1, 0.2}, {2, 0.4}};
  p.rows[1] = p.rows[0];
  p.build();
  par.tolcrash = 1.0;
  const Result full = run(p);
  ASSERT_EQ(full.code, 0);
  ASSERT_GT(full.ndep, 1);
  bool midway = false;
  for (int64_t k = 0;; ++k) {
    ASSERT_LT(k, 1000);
    uint64_t before = 0, peak = 0, after = 0;
    sysenv_getmemusage(sys, &before, &peak);
    bufenv *fresh = bufenv_create(sys, 64, 0);
    ASSERT_NE(fresh, nullptr);
    std::swap(pool, fresh);
    sys->memman->maxallocs = static_cast<int64_t>(sys->memman->table->serial) + k;
    const Result r = run(p);
    sys->memman->maxallocs = -1;
    std::swap(pool, fresh);
    bufenv_destroy(&fresh);
    sysenv_getmemusage(sys, &after, &peak);
    if (r.code == 0) {
      EXPECT_EQ(r.ndep, full.ndep);
      break;
    }
    SCOPED_TRACE(testing::Message() << "failure " << k);
    EXPECT_EQ(r.code, 1);
    ASSERT_LE(r.ndep, full.ndep);
    for (int32_t t = 0; t < r.ndep; ++t) EXPECT_EQ(r.deprows[t], full.deprows[t]);
    if (r.ndep > 0) midway = true;
    EXPECT_EQ(after, before);
  }
  EXPECT_TRUE(midway) << "no failure after a dependency was found";
}

}  // namespace lindep_test
