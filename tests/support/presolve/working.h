// A presolve context over a copy of a small dense problem (the working
// problem the reductions edit in place), its work record and statistics
// filled from scratch, and the invariant checker: it recounts the row and
// column counts, the activity bounds and the per-key counts and lists every
// place where the maintained values differ.
#ifndef KOVRA_TESTS_SUPPORT_PRESOLVE_WORKING_H
#define KOVRA_TESTS_SUPPORT_PRESOLVE_WORKING_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cpub/spmat.h"
#include "presolve/env.h"
#include "presolve/lp.h"
#include "prslv/prslv.h"

namespace prtest {

// Counts and activity bounds of a working problem, computed from scratch.
struct Recount {
  std::vector<int32_t> connz, varnz, ncilax, nciuax;
  std::vector<double> lax, uax;
  int32_t perkey[5] = {0, 0, 0, 0, 0};     // variables per bound key
  int32_t conperkey[5] = {0, 0, 0, 0, 0};  // constraints per bound key
  int32_t freecons = 0;
};

// Column j of acol: count entries, rows and values.
inline void column(const prslv_ctx *ctx, int32_t j, int64_t *b, int64_t *e) {
  *b = ctx->acol->ptrb[j];
  *e = ctx->acol->ptre[j];
}

// Removed rows (FR) count nothing; fixed variables have no contribution;
// entries of zero value change no activity bound.
inline Recount recount(const prslv_ctx *ctx) {
  const int32_t m = ctx->numcon, n = ctx->numvar;
  Recount r;
  r.connz.assign(m, 0), r.varnz.assign(n, 0), r.ncilax.assign(m, 0), r.nciuax.assign(m, 0);
  r.lax.assign(m, 0.0), r.uax.assign(m, 0.0);
  for (int32_t j = 0; j < n; ++j) {
    const int32_t bk = ctx->bkx[j];
    if (bk >= 0 && bk <= 4) r.perkey[bk] += 1;
    int64_t b, e;
    column(ctx, j, &b, &e);
    for (int64_t p = b; p < e; ++p) {
      const int32_t i = ctx->acol->sub[p];
      const double a = ctx->acol->val[p];
      if (ctx->bkc[i] == KVR_BK_FR) continue;
      r.varnz[j] += 1;
      if (bk == KVR_BK_FX) continue;
      r.connz[i] += 1;
      if (a == 0) continue;
      const bool l = haslo(bk), u = hasup(bk);
      const bool lside = a > 0 ? l : u, uside = a > 0 ? u : l;
      if (lside) r.lax[i] += a * (a > 0 ? ctx->blx[j] : ctx->bux[j]);
      else r.ncilax[i] += 1;
      if (uside) r.uax[i] += a * (a > 0 ? ctx->bux[j] : ctx->blx[j]);
      else r.nciuax[i] += 1;
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    r.freecons += ctx->bkc[i] == KVR_BK_FR;
    if (ctx->bkc[i] >= 0 && ctx->bkc[i] <= 4) r.conperkey[ctx->bkc[i]] += 1;
  }
  return r;
}

// Every difference between the maintained and the recounted values, as text.
// The activity arrays are compared when the work record has them; a sum may
// differ by max(1e-12 |sum|, 1e-6).
inline std::vector<std::string> invariant_faults(const prslv_ctx *ctx, const prslv_work *work,
                                                 const prslv_stats *stats) {
  const Recount r = recount(ctx);
  std::vector<std::string> f;
  auto at = [](const char *what, int k) { return std::string(what) + "[" + std::to_string(k) + "]"; };
  for (int32_t i = 0; i < ctx->numcon; ++i) {
    if (ctx->bkc[i] == KVR_BK_FR) continue;
    if (work->connz[i] != r.connz[i])
      f.push_back(at("connz", i) + " " + std::to_string(work->connz[i]) + " != " + std::to_string(r.connz[i]));
    if (!work->ncilax) continue;
    if (work->ncilax[i] != r.ncilax[i])
      f.push_back(at("ncilax", i) + " " + std::to_string(work->ncilax[i]) + " != " + std::to_string(r.ncilax[i]));
    if (work->nciuax[i] != r.nciuax[i])
      f.push_back(at("nciuax", i) + " " + std::to_string(work->nciuax[i]) + " != " + std::to_string(r.nciuax[i]));
    if (std::fabs(work->lax[i] - r.lax[i]) > std::max(1e-12 * std::fabs(r.lax[i]), 1e-6))
      f.push_back(at("lax", i) + " " + std::to_string(work->lax[i]) + " != " + std::to_string(r.lax[i]));
    if (std::fabs(work->uax[i] - r.uax[i]) > std::max(1e-12 * std::fabs(r.uax[i]), 1e-6))
      f.push_back(at("uax", i) + " " + std::to_string(work->uax[i]) + " != " + std::to_string(r.uax[i]));
  }
  for (int32_t j = 0; j < ctx->numvar; ++j)
    if (ctx->bkx[j] != KVR_BK_FX && work->varnz[j] != r.varnz[j])
      f.push_back(at("varnz", j) + " " + std::to_string(work->varnz[j]) + " != " + std::to_string(r.varnz[j]));
  if (stats) {
    const int32_t kept[5] = {stats->numlovaraft, stats->numupvaraft, stats->numfixvar,
                             stats->numfrvaraft, stats->numravaraft};
    static const char *const names[5] = {"LO", "UP", "FX", "FR", "RA"};
    for (int k = 0; k < 5; ++k)
      if (kept[k] != r.perkey[k])
        f.push_back(std::string("variables with key ") + names[k] + " " + std::to_string(kept[k]) +
                    " != " + std::to_string(r.perkey[k]));
    if (stats->numfreecon != r.freecons)
      f.push_back("free constraints " + std::to_string(stats->numfreecon) + " != " + std::to_string(r.freecons));
    const int32_t keptcon[5] = {stats->numloconaft, stats->numupconaft, stats->numfxconaft,
                                stats->numfreecon, stats->numraconaft};
    for (int k = 0; k < 5; ++k)
      if (keptcon[k] != r.conperkey[k])
        f.push_back(std::string("constraints with key ") + names[k] + " " + std::to_string(keptcon[k]) +
                    " != " + std::to_string(r.conperkey[k]));
  }
  return f;
}

inline std::string joined(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += l + "\n";
  return s;
}

// The working problem: a presolve context over its own copy of an Lp (A by
// columns in an spmat), with parameters at their defaults, statistics whose
// counts match the problem, and a work record filled from scratch.
struct Working {
  Working(Env &env, const Lp &lp) : env(env), lp(lp) {
    const int32_t m = lp.m, n = lp.n;
    // Under an allocation limit a failure only clears ok.
    ctx = prslv_create(env.sys, env.buf, env.buf2, env.menv, m, n);
    if (!env.limited) {
      EXPECT_NE(ctx, nullptr);
    }
    if (!ctx) return;
    prslv_defaultparam(&param);
    prslv_clearstats(env.sys, &stats);
    ctx->numcon = m;
    ctx->numvar = n;
    ctx->cc = this->lp.cc.data();
    ctx->cx = this->lp.cx.data();
    ctx->cfix = lp.cfix;
    ctx->bkc = this->lp.bkc.data();
    ctx->blc = this->lp.blc.data();
    ctx->buc = this->lp.buc.data();
    ctx->bkx = this->lp.bkx.data();
    ctx->blx = this->lp.blx.data();
    ctx->bux = this->lp.bux.data();
    // A by columns, stored entries only.
    std::vector<int64_t> ends(n);
    std::vector<int32_t> sub;
    std::vector<double> val;
    for (int32_t j = 0; j < n; ++j) {
      for (int32_t i = 0; i < m; ++i)
        if (lp.at(i, j) != 0) sub.push_back(i), val.push_back(lp.at(i, j));
      ends[j] = int64_t(sub.size());
    }
    acol = spmat_create(env.sys, env.menv, std::max(n, 1), std::max(m, 1));
    if (!acol || !spmat_allocpool("", 0, acol, int64_t(sub.size()) + 1)) {
      if (!env.limited) ADD_FAILURE() << "out of memory";
      return;
    }
    spmat_setnvec(acol, n);
    spmat_setvlen(acol, m);
    spmat_loadends(acol, ends.data(), sub.data(), val.data());
    ctx->acol = acol;

    Recount r = recount(ctx);
    connz = r.connz, varnz = r.varnz, ncilax = r.ncilax, nciuax = r.nciuax, lax = r.lax, uax = r.uax;
    rowlinear.assign(m, 1), islinear.assign(n, 1);
    connext.assign(m + 1, 0), varnext.assign(n + 1, 0);
    conmark.assign(m / 32 + 1, 0), varmark.assign(n / 32 + 1, 0);
    queue.conmark = conmark.data(), queue.varmark = varmark.data();
    queue.connext = connext.data(), queue.varnext = varnext.data();
    prslv_queueinit(ctx, &queue);
    work.connz = connz.data(), work.varnz = varnz.data();
    work.rowlinear = rowlinear.data(), work.islinear = islinear.data();
    work.ncilax = ncilax.data(), work.nciuax = nciuax.data();
    work.lax = lax.data(), work.uax = uax.data();
    work.queue = &queue;
    stats.numconbef = stats.numconaft = m;
    stats.numvarbef = stats.numvaraft = n;
    stats.numfreecon = r.freecons;
    stats.numlovaraft = r.perkey[KVR_BK_LO];
    stats.numupvaraft = r.perkey[KVR_BK_UP];
    stats.numfixvar = r.perkey[KVR_BK_FX];
    stats.numfrvaraft = r.perkey[KVR_BK_FR];
    stats.numravaraft = r.perkey[KVR_BK_RA];
    stats.numloconaft = r.conperkey[KVR_BK_LO];
    stats.numupconaft = r.conperkey[KVR_BK_UP];
    stats.numfxconaft = r.conperkey[KVR_BK_FX];
    stats.numraconaft = r.conperkey[KVR_BK_RA];
    ok = true;
  }
  ~Working() {
    prslv_free(&ctx);
    spmat_free(&acol);
  }
  Working(const Working &) = delete;
  Working &operator=(const Working &) = delete;

  std::vector<std::string> faults() const { return invariant_faults(ctx, &work, &stats); }

  // The rows and values of column j, as a reduction passes them.
  void colof(int32_t j, std::vector<int32_t> *rows, std::vector<double> *vals) const {
    rows->assign(acol->sub + acol->ptrb[j], acol->sub + acol->ptre[j]);
    vals->assign(acol->val + acol->ptrb[j], acol->val + acol->ptre[j]);
  }

  Env &env;
  bool ok = false;
  Lp lp;  // the working problem's arrays
  spmat *acol = nullptr;
  prslv_ctx *ctx = nullptr;
  prslv_param param{};
  prslv_stats stats{};
  prslv_work work{};
  prslv_queue queue{};
  std::vector<int32_t> connz, varnz, rowlinear, islinear, ncilax, nciuax, connext, varnext;
  std::vector<uint32_t> conmark, varmark;
  std::vector<double> lax, uax;
};

}  // namespace prtest

#endif  // KOVRA_TESTS_SUPPORT_PRESOLVE_WORKING_H
