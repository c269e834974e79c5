#include "prslv/prselim.h"

#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cpub/bitvec.h"
#include "cpub/spmat.h"
#include "cpub/stkbuf.h"
#include "cpub/workcount.h"
#include "optimize/afcoco.h"
#include "presolve/env.h"
#include "presolve/lp.h"
#include "presolve/run.h"
#include "presolve/working.h"
#include "prslv/prselimpend.h"
#include "prslv/reduce.h"

namespace prselim_test {

using prtest::kInf;
using prtest::Lp;

// Gives store sp a pool of cap slots holding its current entries packed.
void regrow(spmat *sp, int64_t cap) {
  std::vector<int64_t> ends(sp->nvec);
  std::vector<int32_t> sub;
  std::vector<double> val;
  for (int32_t v = 0; v < sp->nvec; ++v) {
    for (int64_t p = sp->ptrb[v]; p < sp->ptre[v]; ++p) sub.push_back(sp->sub[p]), val.push_back(sp->val[p]);
    ends[v] = int64_t(sub.size());
  }
  ASSERT_TRUE(spmat_reallocpool(sp, cap, 0));
  spmat_loadends(sp, ends.data(), sub.data(), val.data());
}

// A row store (A by rows) of the working problem with room to spare.
spmat *rowstore(prtest::Working &w, int64_t cap) {
  spmat *rows = nullptr;
  EXPECT_TRUE(spmat_transpose(w.ctx->acol, nullptr, 0, 0, &rows));
  regrow(rows, cap);
  return rows;
}

// The stored content of vector v as index -> value.
std::map<int32_t, double> stored(const spmat *sp, int32_t v) {
  std::map<int32_t, double> out;
  for (int64_t p = sp->ptrb[v]; p < sp->ptre[v]; ++p) out[sp->sub[p]] = sp->val[p];
  return out;
}

// A store packed from the bottom of its pool in vector order, as the
// eliminator leaves it: the layout decides where later fill goes.
void expectpacked(const spmat *sp) {
  int64_t p = 0;
  for (int32_t v = 0; v < sp->nvec; ++v) {
    EXPECT_EQ(sp->ptrb[v], p) << "vector " << v;
    p = sp->ptre[v];
  }
  EXPECT_EQ(sp->ffree, p);
}

// Random replacements, loads and flushes against a dense shadow: every load
// answers the shadow's vector (removed rows left out), and after the flush
// both stores hold it exactly, packed, and every slot is free.
TEST(PendingStore, AgreesWithADenseShadow) {
  std::mt19937 rng(7);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const int m = pick(1, 7), n = pick(1, 7);
    Lp lp(m, n);
    for (int i = 0; i < m; ++i) {
      lp.row(i, 0, 1);
      for (int j = 0; j < n; ++j)
        if (pick(0, 2) == 0) lp.at(i, j) = pick(1, 9);
    }
    for (int j = 0; j < n; ++j) lp.col(j, 0, 1);
    // One removed row: its entries are never seen.
    const int dead = pick(0, m);
    if (dead < m) lp.row(dead, -kInf, kInf);
    prtest::Env env;
    prtest::Working w(env, lp);
    regrow(w.acol, 4 * m * n + 8);
    spmat *rows = rowstore(w, 4 * m * n + 8);
    prselim_pendstore *ps = prselim_createpending(w.ctx);
    ASSERT_NE(ps, nullptr);
    std::vector<double> shadow(lp.a);
    auto sh = [&](int i, int j) -> double & { return shadow[size_t(i) * n + j]; };
    std::vector<int32_t> idx(std::max(m, n));
    std::vector<double> dense(std::max(m, n), 0.0);
    std::vector<uint32_t> mark(bitvec_words(std::max(m, n)), 0);
    // Loads alternate between values scattered by index and values packed
    // in list order (which leaves no mark set).
    std::vector<double> vals(std::max(m, n));
    bool packed = false;
    auto nomarks = [&] {
      for (uint32_t word : mark) EXPECT_EQ(word, 0u);
    };
    auto expectcol = [&](int j) {
      int32_t cnt = 0;
      std::map<int32_t, double> got;
      if ((packed = !packed)) {
        prselim_loadcolvals(w.ctx, &w.stats, ps, j, &cnt, idx.data(), vals.data(), mark.data());
        nomarks();
        for (int t = 0; t < cnt; ++t) got[idx[t]] = vals[t];
      } else {
        prselim_loadcol(w.ctx, &w.stats, ps, j, &cnt, idx.data(), dense.data(), mark.data());
        for (int t = 0; t < cnt; ++t) got[idx[t]] = dense[idx[t]], dense[idx[t]] = 0;
        bitvec_clearidx_i32(cnt, mark.data(), idx.data());
      }
      std::map<int32_t, double> want;
      for (int i = 0; i < m; ++i)
        if (i != dead && sh(i, j) != 0) want[i] = sh(i, j);
      EXPECT_EQ(got, want) << "column " << j;
    };
    auto expectrow = [&](int i) {
      int32_t cnt = 0;
      std::map<int32_t, double> got;
      if ((packed = !packed)) {
        prselim_loadrowvals(w.ctx, &w.stats, rows, ps, i, &cnt, idx.data(), vals.data(),
                            mark.data());
        nomarks();
        for (int t = 0; t < cnt; ++t) got[idx[t]] = vals[t];
      } else {
        prselim_loadrow(w.ctx, &w.stats, rows, ps, i, &cnt, idx.data(), dense.data(), mark.data());
        for (int t = 0; t < cnt; ++t) got[idx[t]] = dense[idx[t]], dense[idx[t]] = 0;
        bitvec_clearidx_i32(cnt, mark.data(), idx.data());
      }
      std::map<int32_t, double> want;
      for (int j = 0; j < n; ++j)
        if (sh(i, j) != 0) want[j] = sh(i, j);
      EXPECT_EQ(got, want) << "row " << i;
    };
    auto flush = [&] {
      std::vector<int32_t> connz(m, 0), varnz(n, 0);
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
          if (sh(i, j) != 0) connz[i] += 1, varnz[j] += i != dead;
      ASSERT_EQ(prselim_flushpending(w.ctx, &w.stats, connz.data(), varnz.data(), rows, ps), 0);
      EXPECT_EQ(ps->numfree, ps->size);
      for (int i = 0; i < m; ++i) EXPECT_EQ(ps->rowhead[i], ps->size);
      for (int j = 0; j < n; ++j) EXPECT_EQ(ps->colhead[j], ps->size);
      expectpacked(w.acol);
      expectpacked(rows);
      for (int j = 0; j < n; ++j) {
        std::map<int32_t, double> want;
        for (int i = 0; i < m; ++i)
          if (i != dead && sh(i, j) != 0) want[i] = sh(i, j);
        EXPECT_EQ(stored(w.acol, j), want) << "stored column " << j;
      }
      for (int i = 0; i < m; ++i) {
        std::map<int32_t, double> want;
        for (int j = 0; j < n; ++j)
          if (i != dead && sh(i, j) != 0) want[j] = sh(i, j);
        if (i != dead) {
          EXPECT_EQ(stored(rows, i), want) << "stored row " << i;
        }
      }
    };
    for (int step = 0; step < 60 && !HasFailure(); ++step) {
      const int op = pick(0, 9);
      if (op < 5) {
        // A block over random rows and columns; some values delete.
        std::vector<int32_t> bi, bj;
        for (int i = 0; i < m; ++i)
          if (i != dead && pick(0, 1)) bi.push_back(i);
        for (int j = 0; j < n; ++j)
          if (pick(0, 1)) bj.push_back(j);
        const int64_t need = 2 * int64_t(bi.size()) * int64_t(bj.size());
        if (ps->numfree < need) flush();
        if (ps->numfree < need) continue;
        std::vector<double> v(bi.size() * bj.size());
        for (size_t b = 0; b < bj.size(); ++b)
          for (size_t a = 0; a < bi.size(); ++a) {
            const double x = pick(0, 3) == 0 ? 0.0 : pick(-9, 9);
            v[a + b * bi.size()] = x;
            sh(bi[a], bj[b]) = x;
          }
        prselim_addblock(env.sys, ps, int32_t(bi.size()), int32_t(bj.size()), bi.data(),
                         bj.data(), v.data());
      } else if (op < 7) {
        expectcol(pick(0, n - 1));
      } else if (op < 9) {
        const int i = pick(0, m - 1);
        if (i != dead) expectrow(i);
      } else {
        flush();
      }
    }
    // Loading twice answers the same.
    for (int j = 0; j < n; ++j) expectcol(j), expectcol(j);
    flush();
    prselim_freepending(w.ctx, &ps);
    EXPECT_EQ(ps, nullptr);
    spmat_free(&rows);
  }
}

// The flush keeps each vector's stored order and drops stored zeros and
// entries of removed rows, whether or not the vector has pending entries:
// the eliminator's later choices follow the stored order.
TEST(PendingStore, FlushKeepsTheStoredOrder) {
  Lp lp(4, 2);
  for (int i = 0; i < 4; ++i) lp.row(i, 0, 1);
  lp.row(3, -kInf, kInf);  // removed: its entries are dropped
  for (int j = 0; j < 2; ++j) lp.col(j, 0, 1);
  lp.at(0, 0) = lp.at(1, 0) = lp.at(2, 0) = lp.at(3, 0) = 1;
  lp.at(0, 1) = lp.at(2, 1) = 1;
  prtest::Env env;
  prtest::Working w(env, lp);
  // Column 0 holds rows 2, 3, 0 (a stored zero), 1; column 1 rows 2, 0.
  std::vector<int64_t> ends{4, 6};
  std::vector<int32_t> sub{2, 3, 0, 1, 2, 0};
  std::vector<double> val{5, 3, 0, 4, 6, 7};
  ASSERT_TRUE(spmat_reallocpool(w.acol, 32, 0));
  spmat_loadends(w.acol, ends.data(), sub.data(), val.data());
  spmat *rows = rowstore(w, 32);
  prselim_pendstore *ps = prselim_createpending(w.ctx);
  ASSERT_NE(ps, nullptr);
  auto entries = [](const spmat *sp, int32_t v) {
    std::vector<std::pair<int32_t, double>> out;
    for (int64_t p = sp->ptrb[v]; p < sp->ptre[v]; ++p) out.emplace_back(sp->sub[p], sp->val[p]);
    return out;
  };
  using Entries = std::vector<std::pair<int32_t, double>>;
  std::vector<int32_t> connz{2, 1, 2, 0}, varnz{2, 2};
  ASSERT_EQ(prselim_flushpending(w.ctx, &w.stats, connz.data(), varnz.data(), rows, ps), 0);
  EXPECT_EQ(entries(w.acol, 0), (Entries{{2, 5}, {1, 4}}));
  EXPECT_EQ(entries(w.acol, 1), (Entries{{2, 6}, {0, 7}}));
  // A pending entry of column 1 goes in front of its stored ones, and one
  // that zeroes a stored entry removes it.
  const int32_t bi[] = {1, 2}, bj[] = {1};
  const double bv[] = {8, 0};
  prselim_addblock(env.sys, ps, 2, 1, bi, bj, bv);
  connz = {2, 2, 1, 0};
  ASSERT_EQ(prselim_flushpending(w.ctx, &w.stats, connz.data(), varnz.data(), rows, ps), 0);
  EXPECT_EQ(entries(w.acol, 0), (Entries{{2, 5}, {1, 4}}));
  EXPECT_EQ(entries(w.acol, 1), (Entries{{1, 8}, {0, 7}}));
  EXPECT_EQ(ps->numfree, ps->size);
  // A column (and a row) that outgrows its slot: the slot keeps the front
  // of the merged entries and the rest goes before them, while the vectors
  // above move up intact.
  const int32_t gi[] = {0}, gj[] = {0};
  const double gv[] = {9};
  prselim_addblock(env.sys, ps, 1, 1, gi, gj, gv);
  varnz = {3, 2};
  ASSERT_EQ(prselim_flushpending(w.ctx, &w.stats, connz.data(), varnz.data(), rows, ps), 0);
  EXPECT_EQ(entries(w.acol, 0), (Entries{{1, 4}, {0, 9}, {2, 5}}));
  EXPECT_EQ(entries(w.acol, 1), (Entries{{1, 8}, {0, 7}}));
  EXPECT_EQ(entries(rows, 0), (Entries{{1, 7}, {0, 9}}));
  EXPECT_EQ(entries(rows, 1), (Entries{{0, 4}, {1, 8}}));
  expectpacked(w.acol);
  expectpacked(rows);
  EXPECT_EQ(ps->numfree, ps->size);
  prselim_freepending(w.ctx, &ps);
  spmat_free(&rows);
}

// The work units charged by loads and flushes: 8 per pending entry walked,
// 6 per stored entry and 4 per entry taken in a load; in the flush the
// same again for each vector's merge plus 4 per entry kept (a vector with
// nothing pending counts its stored entries only there). A vector whose
// list outgrows its slot is charged for both of its merges.
TEST(PendingStore, WorkUnitsFollowTheEntriesWalked) {
  Lp lp(3, 2);
  for (int i = 0; i < 3; ++i) lp.row(i, 0, 1);
  for (int j = 0; j < 2; ++j) lp.col(j, 0, 1);
  lp.at(0, 0) = 1, lp.at(1, 0) = 3, lp.at(2, 0) = 4;
  lp.at(0, 1) = 2, lp.at(2, 1) = 5;
  prtest::Env env;
  prtest::Working w(env, lp);
  regrow(w.acol, 32);
  spmat *rows = rowstore(w, 32);
  prselim_pendstore *ps = prselim_createpending(w.ctx);
  ASSERT_NE(ps, nullptr);
  // The units that step adds to the statistics' counter.
  auto expectunits = [&](uint64_t want, auto &&step) {
    workcount w0, w1, d;
    workcount_copy(&w0, &w.stats.work);
    step();
    workcount_copy(&w1, &w.stats.work);
    workcount_setu64(&d, want);
    workcount_add(&w0, &d);
    EXPECT_EQ(workcount_compare(&w0, &w1), 0) << "expected " << want << " units";
  };
  std::vector<int32_t> idx(3);
  std::vector<double> vals(3);
  std::vector<uint32_t> mark(bitvec_words(3), 0);
  int32_t cnt = 0;
  // Nothing pending: a load is free.
  expectunits(0, [&] {
    prselim_loadcolvals(w.ctx, &w.stats, ps, 0, &cnt, idx.data(), vals.data(), mark.data());
  });
  EXPECT_EQ(cnt, 3);
  // Row 1 gains column 1, row 2 loses it. Column 1's list holds rows 2
  // (a zero) and 1 over its stored rows 0 and 2: 2 walked, 2 stored, 3 taken.
  const int32_t bi[] = {1, 2}, bj[] = {1};
  const double bv[] = {7, 0};
  prselim_addblock(env.sys, ps, 2, 1, bi, bj, bv);
  expectunits(8 * 2 + 6 * 2 + 4 * 3, [&] {
    prselim_loadcolvals(w.ctx, &w.stats, ps, 1, &cnt, idx.data(), vals.data(), mark.data());
  });
  ASSERT_EQ(cnt, 2);
  EXPECT_EQ(idx[0], 1);
  EXPECT_EQ(vals[0], 7);
  EXPECT_EQ(idx[1], 0);
  EXPECT_EQ(vals[1], 2);
  // The flush: columns 0 (3 entries) and 1 (2 entries) have nothing
  // pending; row 0 neither (2 entries). Row 1 (list 1, slot 1) outgrows its
  // slot: 8 + 6 + 4*2 to load it, 8 + 6 + 4*2 + 4*2 to merge it again. Row 2
  // (list 1, slot 2) keeps 1 entry: 8 + 6*2 + 4*2, then 6 + 4 + 4.
  std::vector<int32_t> connz{2, 2, 1}, varnz{3, 2};
  expectunits(14 * 3 + 14 * 2 + 14 * 2 + 22 + 30 + 28 + 14, [&] {
    ASSERT_EQ(prselim_flushpending(w.ctx, &w.stats, connz.data(), varnz.data(), rows, ps), 0);
  });
  using Entries = std::vector<std::pair<int32_t, double>>;
  auto entries = [](const spmat *sp, int32_t v) {
    Entries out;
    for (int64_t p = sp->ptrb[v]; p < sp->ptre[v]; ++p) out.emplace_back(sp->sub[p], sp->val[p]);
    return out;
  };
  EXPECT_EQ(entries(w.acol, 1), (Entries{{1, 7}, {0, 2}}));
  EXPECT_EQ(entries(rows, 1), (Entries{{0, 3}, {1, 7}}));
  EXPECT_EQ(entries(rows, 2), (Entries{{0, 4}}));
  EXPECT_EQ(ps->numfree, ps->size);
  prselim_freepending(w.ctx, &ps);
  spmat_free(&rows);
}

// ---------------------------------------------------------------- the eliminator

// One eliminator run on a working problem with its own row store.
struct ElimRun {
  prtest::Env env;
  prtest::Working w;
  spmat *rows = nullptr;
  stkbuf *stk = nullptr;
  prslv_sol sol{};
  explicit ElimRun(const Lp &lp) : w(env, lp) {
    rows = rowstore(w, int64_t(lp.m) * lp.n + 8);
    stk = stkbuf_create(env.sys, 100, 1 << 20, 8, 100, 0, 0, 0, 0);
  }
  ~ElimRun() {
    spmat_free(&rows);
    stkbuf_destroy(&stk);
  }
  int32_t run(prslv_progressfn cb = nullptr, void *handle = nullptr) {
    return prselim_eliminate(&w.param, w.ctx, &sol, &w.stats, &w.work, rows, stk, handle, cb);
  }
  // The row store must be the transpose of the column store (free rows
  // and fixed columns left out of both).
  std::string storefaults() const {
    const prslv_ctx *ctx = w.ctx;
    std::string f;
    for (int32_t i = 0; i < ctx->numcon; ++i) {
      if (ctx->bkc[i] == KVR_BK_FR) continue;
      std::map<int32_t, double> want;
      for (int32_t j = 0; j < ctx->numvar; ++j) {
        if (ctx->bkx[j] == KVR_BK_FX) continue;
        for (int64_t p = ctx->acol->ptrb[j]; p < ctx->acol->ptre[j]; ++p)
          if (ctx->acol->sub[p] == i) want[j] = ctx->acol->val[p];
      }
      std::map<int32_t, double> got;
      for (const auto &[j, v] : stored(rows, i))
        if (ctx->bkx[j] != KVR_BK_FX) got[j] = v;
      if (got != want) f += "row " + std::to_string(i) + " differs\n";
    }
    return f;
  }
};

// Records of kind k on the reduction stack.
int32_t records(const prslv_ctx *ctx, int32_t k) {
  int32_t c = 0;
  for (int64_t t = 0; t < ctx->stknum; ++t) c += std::abs(ctx->stktypes[t]) == k;
  return c;
}

// What is wrong with the reduced problem's optimum, postsolved as a
// solution (no basis), for the problem as posed.
std::string solutionfaults(prtest::Working &w, const Lp &org) {
  const prtest::BruteResult truth = prtest::brute_solve(org);
  const prtest::BruteResult got = prtest::brute_solve(prtest::current(w.ctx));
  if (got.status != truth.status) return "status of the reduced problem differs";
  if (truth.status != prtest::LpStatus::Optimal) return "";
  prtest::LpSol sol = got.sol;
  int32_t solsta = KVR_SOL_STA_OPTIMAL, prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
  if (prtest::postsolve(w, sol, &solsta, &prosta) != 0) return "postsolve failed";
  return prtest::joined(prtest::kkt_faults(org, sol, 1e-9));
}

// The faults of one run: counts and activity bounds against a recount, the
// row store against the column store, and when the problem is undecided
// the optimum coming back through postsolve (with a basis, or as a
// solution only).
std::string checked(ElimRun &e, const Lp &lp, bool basis = true) {
  if (e.run() != 0) return "run failed\n";
  std::string f = prtest::joined(e.w.faults()) + e.storefaults();
  if (e.w.stats.prosta == 0)
    f += basis ? prtest::basicroundtrip_faults(e.w, lp, 1e-9) : solutionfaults(e.w, lp);
  return f;
}

// Substitution results on small problems, by case: whether x_1 (the
// implied free column, through row 0) is taken out.
TEST(Eliminator, SubstitutionAcceptsAndRejects) {
  struct Case {
    const char *name;
    double a01, a11, a10;  // entries (0, 1), (1, 1), (1, 0)
    int32_t maxfill;  // elimmaxfill
    bool eliminated;
  };
  // Row 0: x0 + a01 x1 = 1 (x0 free, the candidate); row 1: a10 x0 + a11 x1 >= -5.
  // Substituting x0 makes the new (1, 1) entry a11 - a10 a01. Row 2 keeps
  // x0 and x1 from being parallel.
  const Case cases[] = {
      {"plain", 1, 1, 2, -1, true},
      {"exact cancellation", 0.5, 1, 2, -1, true},
      {"value 1e-9 left", 1, 2 + 1e-9, 2, -1, false},
      {"growth over 1000", 1, 1, 2000, -1, false},
      {"no fill budget", 1, 1, 2, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Lp lp(3, 3);
    lp.at(0, 0) = 1, lp.at(0, 1) = c.a01, lp.at(0, 2) = 1;
    lp.at(1, 0) = c.a10, lp.at(1, 1) = c.a11, lp.at(1, 2) = 1;
    lp.at(2, 1) = 1, lp.at(2, 2) = 1;
    lp.row(0, 1, 1);
    lp.row(1, -5, kInf);
    lp.row(2, -kInf, 5);
    lp.col(0, -kInf, kInf);
    lp.col(1, 0, 4);
    lp.col(2, 0, 3);
    lp.cx = {1, 2, -1};
    ElimRun e(lp);
    e.w.param.elimmaxfill = c.maxfill;
    EXPECT_EQ(checked(e, lp), "");
    EXPECT_EQ(e.w.lp.bkx[0] == KVR_BK_FX && e.w.lp.bkc[0] == KVR_BK_FR, c.eliminated);
  }
}

// An inequality pivot row keeps the column as the row's activity over
// |a_ij|; with a negative pivot the kept entries change sign.
TEST(Eliminator, InequalityPivotKeepsTheColumn) {
  for (double piv : {2.0, -2.0}) {
    SCOPED_TRACE(piv);
    Lp lp(2, 3);
    lp.at(0, 0) = piv, lp.at(0, 1) = 1;
    lp.at(1, 0) = 1.5, lp.at(1, 2) = 1;
    lp.row(0, -1, 6);
    lp.row(1, -kInf, 1);
    lp.col(0, -kInf, kInf);
    lp.col(1, 0, 1);
    lp.col(2, 0, 2);
    lp.cx = {-1, 1, -1};
    ElimRun e(lp);
    ASSERT_EQ(e.run(), 0);
    ASSERT_EQ(e.w.lp.bkc[0], KVR_BK_FR);
    ASSERT_NE(e.w.lp.bkx[0], KVR_BK_FX);
    const std::map<int32_t, double> col = stored(e.w.acol, 0);
    ASSERT_EQ(col.count(1), 1u);
    EXPECT_EQ(col.at(1), piv > 0 ? 1.5 : -1.5);
    EXPECT_EQ(prtest::joined(e.w.faults()), "");
    EXPECT_EQ(e.storefaults(), "");
    EXPECT_EQ(prtest::roundtrip_faults(e.w, lp, 1e-9), "");
  }
}

// Problems rich in implied free columns: free and loosely bounded columns
// in equality and inequality rows. After a run the counts, activity bounds
// and both stores agree with a recount, and the optimum and a basis come
// back through postsolve.
Lp implied_lp(std::mt19937 &rng) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const double coefs[] = {-2, -1, -0.5, 0.5, 1, 2, 3};
  const int m = pick(1, 4), n = pick(2, 6);
  Lp lp(m, n);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      if (pick(0, 2) > 0) lp.at(i, j) = coefs[pick(0, 6)];
  for (int j = 0; j < n; ++j) {
    switch (pick(0, 3)) {
      case 0: lp.col(j, -kInf, kInf); break;
      case 1: lp.col(j, 0, kInf); break;
      case 2: lp.col(j, -50, 50); break;
      default: lp.col(j, 0, pick(1, 3)); break;
    }
    lp.cx[j] = pick(-3, 3);
  }
  for (int i = 0; i < m; ++i) {
    const double r = pick(-4, 4);
    switch (pick(0, 2)) {
      case 0: lp.row(i, r, r); break;
      case 1: lp.row(i, r, kInf); break;
      default: lp.row(i, r - pick(0, 3), r); break;
    }
  }
  return lp;
}

TEST(Eliminator, RandomProblemsRoundTrip) {
  std::mt19937 rng(83);
  int32_t substitutions = 0;
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    const Lp lp = implied_lp(rng);
    ElimRun e(lp);
    EXPECT_EQ(checked(e, lp), "");
    substitutions += e.w.stats.slotcount[PRSLV_SLOT_ELIMPIVOT];
    if (HasFailure()) return;
  }
  EXPECT_GT(substitutions, 0);
}

// The progress function sees the start, the end of the main loop and the
// end; a nonzero answer at the end becomes the result.
TEST(Eliminator, ProgressEvents) {
  Lp lp(1, 2);
  lp.at(0, 0) = 1, lp.at(0, 1) = 1;
  lp.row(0, 1, 1);
  lp.col(0, -kInf, kInf);
  lp.col(1, 0, 1);
  struct Seen {
    std::vector<int32_t> events;
    int32_t answer = 0;
  };
  for (int32_t answer : {0, 7}) {
    ElimRun e(lp);
    Seen seen{{}, answer};
    auto cb = [](void *h, int32_t event, prslv_stats *) {
      auto *s = static_cast<Seen *>(h);
      s->events.push_back(event);
      return event == PRSLV_EVENT_ELIMINATOREND ? s->answer : 0;
    };
    EXPECT_EQ(e.run(cb, &seen), answer);
    EXPECT_EQ(seen.events, (std::vector<int32_t>{PRSLV_EVENT_ELIMINATOR, PRSLV_EVENT_PROGRESS,
                                                 PRSLV_EVENT_ELIMINATOREND}));
    EXPECT_EQ(e.w.stats.elimnumruns, 1);
  }
}

TEST(Eliminator, CountImpliedFree) {
  // x0 free; x1 in [0, 10] implied by x0 + x1 = 4 only if x0 had bounds, so
  // not; x2 in [0, 10] implied by row 1: x2 - x3 = 1 with x3 in [0, 2].
  Lp lp(2, 4);
  lp.at(0, 0) = 1, lp.at(0, 1) = 1;
  lp.at(1, 2) = 1, lp.at(1, 3) = -1;
  lp.row(0, 4, 4);
  lp.row(1, 1, 1);
  lp.col(0, -kInf, kInf);
  lp.col(1, 0, 10);
  lp.col(2, 0, 10);
  lp.col(3, 0, 2);
  ElimRun e(lp);
  int32_t tryelim = 0, ndoubleton = 0, nfree = 0;
  EXPECT_EQ(prselim_countimpliedfree(&e.w.param, e.w.ctx, &e.w.work, e.rows, &tryelim,
                                     &ndoubleton, &nfree, e.stk),
            0);
  EXPECT_EQ(tryelim, 1);
  EXPECT_EQ(ndoubleton, 2);
  EXPECT_EQ(nfree, 2);
}


// Chains of split free pairs: np pairs of parallel columns with a negative
// ratio and lower bounds 0, pair t tied to pair t + 1 by an equality row of
// four entries with a zero right-hand side, other rows and columns around
// them. The costs are drawn around the value at which splitting stops
// paying, on both sides of it.
Lp chain_lp(std::mt19937 &rng, int32_t np) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const double ratios[] = {-1, -2, -0.5};
  static const double coefs[] = {-2, -1, 1, 2, 3};
  const int nother = 6 - 2 * np, nrows = pick(1, 2);
  const int m = (np - 1) + nrows, n = 2 * np + nother;
  Lp lp(m, n);
  for (int t = 0; t < np; ++t) {
    const int j1 = 2 * t, j2 = 2 * t + 1;
    const double rho = ratios[pick(0, 2)];
    // The link rows this pair sits in, then the other rows.
    std::vector<double> col(m, 0.0);
    if (t > 0) col[t - 1] = coefs[pick(0, 4)];
    if (t + 1 < np) col[t] = coefs[pick(0, 4)];
    for (int i = np - 1; i < m; ++i)
      if (pick(0, 1)) col[i] = coefs[pick(0, 4)];
    if (np == 1 || (t > 0 && t + 1 < np)) col[m - 1] = coefs[pick(0, 4)];
    for (int i = 0; i < m; ++i) lp.at(i, j1) = col[i], lp.at(i, j2) = rho * col[i];
    lp.col(j1, 0, pick(0, 2) ? kInf : pick(1, 5));
    lp.col(j2, 0, pick(0, 2) ? kInf : pick(1, 5));
    lp.cx[j1] = pick(-2, 2);
    lp.cx[j2] = lp.cx[j1] * rho + pick(-1, 3);
  }
  for (int j = 2 * np; j < n; ++j) {
    for (int i = np - 1; i < m; ++i)
      if (pick(0, 1)) lp.at(i, j) = coefs[pick(0, 4)];
    lp.col(j, pick(-2, 0), pick(1, 4));
    lp.cx[j] = pick(-2, 2);
  }
  for (int i = 0; i < np - 1; ++i) lp.row(i, 0, 0);
  for (int i = np - 1; i < m; ++i) {
    const double r = pick(-3, 3);
    if (pick(0, 2) == 0) lp.row(i, r, r);
    else if (pick(0, 1)) lp.row(i, r, kInf);
    else lp.row(i, -kInf, r + pick(0, 3));
  }
  return lp;
}

TEST(Eliminator, SplitPairChainsRoundTrip) {
  std::mt19937 rng(147);
  int32_t merged = 0;
  for (int round = 0; round < 800; ++round) {
    SCOPED_TRACE(round);
    const Lp lp = chain_lp(rng, 2 + round % 2);
    ElimRun e(lp);
    EXPECT_EQ(checked(e, lp), "");
    merged += records(e.w.ctx, 76);
    if (HasFailure()) return;
  }
  EXPECT_GT(merged, 0);
}


// The same problems through the whole presolve, which runs the eliminator
// from its check loop: the reduced problem's optimum and basis come back.
TEST(Eliminator, WholePresolveRoundTrip) {
  std::mt19937 rng(84);
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    const Lp lp = round % 2 ? implied_lp(rng) : chain_lp(rng, 2 + (round / 2) % 2);
    prtest::Env env;
    prtest::Working w(env, lp);
    prtest::KeptSol ks(lp.m, lp.n);
    ASSERT_EQ(reduce_presolve(&w.param, w.ctx, &ks.sol, &w.stats, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr),
              0);
    if (w.stats.prosta != 0) continue;
    const Lp red = prtest::reduced(w.ctx);
    EXPECT_EQ(prtest::roundtrip_faults(w, lp, 1e-9, &red), "");
    if (HasFailure()) return;
  }
}


// A doubleton equality x_M + 2 x_r = 4 between two members of cones: x_M
// (also 3 in row s and 1 in row t) leaves the other rows, the root x_r
// takes -6 in s (where it was absent) and 1 - 2 = -1 in t, and s's bound
// moves by -12. Not with a basis to postsolve.
TEST(Eliminator, DoubletonBlockSimplified) {
  Lp lp(4, 4);
  // Rows: L, s, t, u. Columns: r (the root, first on a tie), M, two others.
  lp.at(0, 1) = 1, lp.at(0, 0) = 2;
  lp.at(1, 1) = 3, lp.at(1, 2) = 1;
  lp.at(2, 1) = 1, lp.at(2, 0) = 1, lp.at(2, 3) = 1;
  lp.at(3, 0) = 1, lp.at(3, 2) = 1;
  lp.row(0, 4, 4);
  lp.row(1, 1, kInf);
  lp.row(2, -kInf, 6);
  lp.row(3, -kInf, 5);
  lp.col(0, 0, 10);
  lp.col(1, 0, 10);
  lp.col(2, 0, 4);
  lp.col(3, 0, 4);
  lp.cx = {1, -1, 2, -1};
  for (int32_t hasbas : {0, 1}) {
    SCOPED_TRACE(hasbas);
    ElimRun e(lp);
    e.sol.hasbas = hasbas;
    e.w.islinear[0] = e.w.islinear[1] = 0;
    ASSERT_EQ(e.run(), 0);
    EXPECT_EQ(records(e.w.ctx, 37), hasbas ? 0 : 1);
    EXPECT_EQ(prtest::joined(e.w.faults()), "");
    EXPECT_EQ(e.storefaults(), "");
    if (hasbas) continue;
    EXPECT_EQ(stored(e.w.acol, 1), (std::map<int32_t, double>{{0, 1}}));
    EXPECT_EQ(stored(e.w.acol, 0), (std::map<int32_t, double>{{0, 2}, {1, -6}, {2, -1}, {3, 1}}));
    EXPECT_EQ(e.w.lp.blc[1], 1 - 12);
    EXPECT_EQ(e.w.lp.buc[2], 6 - 4);
    EXPECT_EQ(solutionfaults(e.w, lp), "");
  }
}

// A doubleton equality x_a - 2 x_b = 0 with x_a (also in rows s, t, u)
// longer than x_b (also in s): x_b = x_a / 2 leaves, and x_a's entry -0.5
// in s cancels. With x_b the head of a quadratic cone, x_b is the root:
// x_a = 2 x_b leaves only when its bounds pin x_b at zero from above (x_b's
// entry in s cancels, t and u take 2); a boxed or free x_a, or x_b in the
// tail, stays (the row may still serve as a pivot row of x_a).
TEST(Eliminator, DoubletonBlockEliminated) {
  struct Case {
    const char *name;
    int32_t cone;  // 0: x_b linear; 1: x_b heads a quadratic cone; 2: in its tail
    double alo, aup;
    int32_t root;  // -1: no block
  };
  const Case cases[] = {
      {"both linear", 0, 0, 10, 0},
      {"x_b a head, x_a boxed", 1, 0, 10, -1},
      {"x_b a head, x_a free", 1, -kInf, kInf, -1},
      {"x_b a head, x_a at most 0", 1, -10, 0, 1},
      {"x_b in a tail, x_a at most 0", 2, -10, 0, -1},
  };
  Lp lp(4, 4);
  // Rows: L, s, t, u. Columns: a, b, c, d.
  lp.at(0, 0) = 1, lp.at(0, 1) = -2;
  lp.at(1, 0) = -0.5, lp.at(1, 1) = 1, lp.at(1, 2) = 1, lp.at(1, 3) = 1;
  lp.at(2, 0) = 1, lp.at(2, 2) = 1;
  lp.at(3, 0) = 1, lp.at(3, 3) = 1;
  lp.row(0, 0, 0);
  lp.row(1, 1, kInf);
  lp.row(2, -kInf, 6);
  lp.row(3, -kInf, 5);
  for (int j = 0; j < 4; ++j) lp.col(j, 0, 10);
  lp.cx = {-1, 1, 2, -1};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    lp.col(0, c.alo, c.aup);
    lp.col(1, c.cone ? -kInf : 0, c.cone ? kInf : 10);
    ElimRun e(lp);
    afcoco *acc = nullptr;
    if (c.cone) {
      // (x_b, x_c) or (x_c, x_b); x_c stays linear to the eliminator.
      acc = afcoco_create(e.env.sys, e.env.menv, lp.n, 1, 2);
      ASSERT_NE(acc, nullptr);
      const int64_t idx[2] = {c.cone == 1 ? 1 : 2, c.cone == 1 ? 2 : 1};
      afcoco_append(acc, AFCOCO_TYPE_QUAD, 2, nullptr, idx);
      e.w.ctx->afcoco = acc;
      e.w.islinear[1] = 0;
    }
    ASSERT_EQ(e.run(), 0);
    e.w.ctx->afcoco = nullptr;
    afcoco_free(&acc);
    EXPECT_EQ(records(e.w.ctx, 35), c.root >= 0 ? 1 : 0);
    if (c.root == 0) {
      EXPECT_EQ(e.w.lp.bkc[0], KVR_BK_FR);
      EXPECT_EQ(e.w.lp.bkx[1], KVR_BK_FX);
      EXPECT_EQ(stored(e.w.acol, 0), (std::map<int32_t, double>{{2, 1}, {3, 1}}));
      EXPECT_EQ(e.w.lp.bux[0], 10);
    } else if (c.root == 1) {
      EXPECT_EQ(e.w.lp.bkc[0], KVR_BK_FR);
      EXPECT_EQ(e.w.lp.bkx[0], KVR_BK_FX);
      EXPECT_EQ(stored(e.w.acol, 1), (std::map<int32_t, double>{{2, 2}, {3, 2}}));
      EXPECT_EQ(e.w.lp.bkx[1], KVR_BK_RA);
      EXPECT_EQ(e.w.lp.blx[1], -5);
      EXPECT_EQ(e.w.lp.bux[1], 0);
    }
    EXPECT_EQ(prtest::joined(e.w.faults()), "");
    EXPECT_EQ(e.storefaults(), "");
    EXPECT_EQ(prtest::roundtrip_faults(e.w, lp, 1e-9), "");
  }
}

// Generated problems with chains of doubleton equalities over their first
// columns, at times with one column in a cone: the blocks are eliminated,
// and the optimum and a basis come back.
TEST(Eliminator, EliminatedBlocksRoundTrip) {
  std::mt19937 rng(35);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const double coefs[] = {-2, -1, 0.5, 1, 3};
  int32_t blocks = 0;
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    Lp lp = implied_lp(rng);
    // Row i < nd: a doubleton equality between columns i and i + 1 (or a
    // later one), so that blocks of several rows form.
    const int nd = std::min(lp.m, lp.n - 1);
    for (int i = 0; i < nd; ++i) {
      for (int j = 0; j < lp.n; ++j) lp.at(i, j) = 0;
      lp.at(i, i) = coefs[pick(0, 4)];
      lp.at(i, pick(i + 1, lp.n - 1)) = coefs[pick(0, 4)];
      const double r = pick(-2, 2);
      lp.row(i, r, r);
    }
    ElimRun e(lp);
    if (round % 4 == 3) e.w.islinear[pick(0, lp.n - 1)] = 0;
    EXPECT_EQ(checked(e, lp), "");
    blocks += records(e.w.ctx, 35);
    if (HasFailure()) return;
  }
  EXPECT_GT(blocks, 0);
}

// Generated problems whose columns are partly marked as cone members, so
// that doubleton rows between them are simplified: the solution comes back.
TEST(Eliminator, SimplifiedBlocksRoundTrip) {
  std::mt19937 rng(37);
  int32_t blocks = 0;
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    Lp lp = implied_lp(rng);
    // A doubleton equality between the first two columns.
    for (int j = 0; j < lp.n; ++j) lp.at(0, j) = 0;
    lp.at(0, 0) = (round % 3) + 1, lp.at(0, 1) = round % 2 ? -1 : 2;
    lp.row(0, 1, 1);
    ElimRun e(lp);
    e.w.islinear[0] = e.w.islinear[1] = 0;
    EXPECT_EQ(checked(e, lp, false), "");
    blocks += records(e.w.ctx, 37);
    if (HasFailure()) return;
  }
  EXPECT_GT(blocks, 0);
}


// Two split pairs (a1, a2) and (b1, b2) tied by a1 - a2 - b1 + b2 = 0:
// the chain merges into the first pair, unless a lower bound is not
// exactly 0 or the costs make splitting pay (b = (1, -1) with costs
// (1, -3)); those leave the pairs alone, and nothing stops on the way.
TEST(Eliminator, SplitPairFormation) {
  struct Case {
    const char *name;
    double lo2;      // lower bound of a2
    double c1, c2;   // costs of a1, a2
    bool merged;
  };
  const Case cases[] = {
      {"plain split", 0, 1, 0, true},
      {"lower bound 1e-12", 1e-12, 1, 0, false},
      {"costs (1, -3)", 0, 1, -3, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Lp lp(3, 4);
    lp.at(0, 0) = 1, lp.at(0, 1) = -1, lp.at(0, 2) = -1, lp.at(0, 3) = 1;
    lp.at(1, 0) = 1, lp.at(1, 1) = -1;
    lp.at(2, 2) = 1, lp.at(2, 3) = -1;
    lp.row(0, 0, 0);
    lp.row(1, -3, kInf);
    lp.row(2, -kInf, 4);
    lp.col(0, 0, 10);
    lp.col(1, c.lo2, 10);
    lp.col(2, 0, 10);
    lp.col(3, 0, 10);
    lp.cx = {c.c1, c.c2, 0, 2};
    ElimRun e(lp);
    EXPECT_EQ(checked(e, lp), "");
    EXPECT_EQ(records(e.w.ctx, 76), c.merged ? 1 : 0);
  }
}

// The fill budget: a column with 4 entries substituted through an
// equality row with k other columns (the other rows as long, with columns
// of their own) creates 3k entries; with the default budget at most
// 3 + 12 = 15 are taken.
TEST(Eliminator, FillBudget) {
  for (int32_t k : {5, 6}) {
    SCOPED_TRACE(k);
    const int32_t n = 1 + 4 * k;
    Lp lp(4, n);
    // The pivot row has the largest entry of x0, which wins the tie.
    lp.at(0, 0) = 10;
    for (int32_t i = 1; i < 4; ++i) lp.at(i, 0) = i;
    for (int32_t i = 0; i < 4; ++i) {
      for (int32_t t = 0; t < k; ++t) lp.at(i, 1 + i * k + t) = 1;
      lp.row(i, 1, 1);
    }
    lp.col(0, -kInf, kInf);
    for (int32_t j = 1; j < n; ++j) lp.col(j, 0, 1);
    ElimRun e(lp);
    ASSERT_EQ(e.run(), 0);
    EXPECT_EQ(e.w.lp.bkx[0] == KVR_BK_FX, k == 5);
    EXPECT_EQ(prtest::joined(e.w.faults()), "");
    EXPECT_EQ(e.storefaults(), "");
  }
}

// Only scores below the bucket count are queued: 96 buckets with the
// default budget, 128 from a budget of 16 on. A free column in two rows of
// 101 entries over the same (not parallel) columns scores 100 and
// substitutes without fill.
TEST(Eliminator, BucketCount) {
  for (auto [maxfill, eliminated] : {std::pair{-1, false}, std::pair{16, true}}) {
    SCOPED_TRACE(maxfill);
    const int32_t n = 101;
    Lp lp(2, n);
    lp.at(0, 0) = 1, lp.at(1, 0) = 2;
    for (int32_t j = 1; j < n; ++j) lp.at(0, j) = 1, lp.at(1, j) = 1 + 0.01 * j, lp.col(j, 0, 1);
    lp.row(0, 1, 1);
    lp.row(1, -kInf, 5);
    lp.col(0, -kInf, kInf);
    ElimRun e(lp);
    e.w.param.elimmaxfill = maxfill;
    ASSERT_EQ(e.run(), 0);
    EXPECT_EQ(e.w.lp.bkx[0] == KVR_BK_FX, eliminated);
    EXPECT_EQ(prtest::joined(e.w.faults()), "");
    EXPECT_EQ(e.storefaults(), "");
  }
}

}  // namespace prselim_test
