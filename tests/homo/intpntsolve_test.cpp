// Whole runs of the conic interior point through the entry, with the dense
// factorization double in place of the factor object's numeric factorization:
// small problems whose optima are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "homo/intpnt.h"
#include "homo/intpntco.h"
#include "homo/intpntcoloop.h"
#include "homo/ipfac.h"
#include "math/kosm.h"
#include "math/mathenv.h"
#include "intpntcoafffixture.h"
#include "optimize/conic/canonical.h"
#include "sdpa.h"

namespace intpntsolve_test {

// The seam of a test run: the factor object with the dense double, the
// module's own iteration, and the measures of the last termination test.
struct SolveRun {
  cottont *pool = nullptr;
  bufenv *buf = nullptr;
  intpntco_work *work = nullptr;
  ipfac *factor = nullptr;
  intpntcoafffixture::Factor fac = {};
  std::vector<double> slice = std::vector<double>(200000);
  double cx = 0.0, by = 0.0, tau = 1.0;
  int32_t iters = 0;
};

void attach(void *h, intpntco_work *w) {
  auto *r = static_cast<SolveRun *>(h);
  r->work = w;
  if (!w->pool) w->pool = r->pool;
}

int32_t setup(void *h, canonical *, const intpnt_param *, intpnt_evrec *) {
  auto *r = static_cast<SolveRun *>(h);
  intpntco_work *w = r->work;
  r->factor = ipfac_create(w->sys, r->pool, r->buf, r->buf, w->menv, 1, w->numcon, w->numvar,
                           2, 0, 0, 0);
  if (!r->factor || ipfac_splitchunks(r->factor, w->acol, w->arow) != 0) return 1;
  r->factor->ops.numfactor = intpntcoafffixture::numfactor;
  r->factor->ops.solveconic = intpntcoafffixture::solveconic;
  w->factor = r->factor;
  r->fac.work = w;
  intpntcoafffixture::active() = &r->fac;
  return 0;
}

void measures(void *h, intpntco_work *w, intpntco_scaling *sc) {
  auto *r = static_cast<SolveRun *>(h);
  r->fac.sc = sc;
  int64_t pos = 0;
  intpntco_evalresiduals(w, sc, &pos, r->slice.data());
}

void checkterm(void *h, intpntco_work *w, intpntco_scaling *sc, double v) {
  auto *r = static_cast<SolveRun *>(h);
  r->fac.sc = sc;
  intpntco_testterm(w, sc, v);
  r->cx = sc->cx, r->by = sc->by, r->tau = w->tkweight, r->iters = sc->iter;
}

int32_t loop(void *h, canonical *can, intpnt_param *, intpnt_stats *, intpnt_callbackfn, void *,
             double *tau) {
  auto *r = static_cast<SolveRun *>(h);
  intpntco_solvehooks hooks{};
  hooks.loop = intpntco_loophooks{r, checkterm, nullptr, nullptr};
  hooks.factorflops = 1e3;
  hooks.solveflops = 1e2;
  hooks.measures = measures;
  hooks.iterate = 1;
  int32_t ncorr = 0;
  const int32_t code = intpntco_solve(r->work, &hooks, &ncorr);
  can->prosta = r->work->termprosta;
  can->solsta = r->work->termsolsta;
  *tau = r->tau;
  return code;
}

void release(void *h) {
  auto *r = static_cast<SolveRun *>(h);
  intpntcoafffixture::active() = nullptr;
  ipfac_free(&r->factor);
}

class IntpntSolve : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    menv = mathenv_create(sys, buf);
    run.pool = cotton_create(sys, 2);
    run.buf = buf;
    intpnt_defaultparam(&param);
    param.loglevel = std::getenv("IPLOG") ? std::atoi(std::getenv("IPLOG")) : 0;
    if (param.loglevel > 0)
      sysenv_setmsgcallback(sys, 0, nullptr, [](void *, const char *t) { std::fputs(t, stderr); });
  }
  void TearDown() override {
    cotton_destroy(&run.pool);
    mathenv_destroy(&menv);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  int32_t solve(canonical *can) {
    can->sys = sys;
    can->mathenv = menv;
    const intpnt_seam seam{&run, setup, loop, release, attach};
    return intpnt_solve(can, &param, &stats, nullptr, nullptr, &seam);
  }
  double relgap() const {
    const double p = run.cx / run.tau, d = run.by / run.tau;
    return std::fabs(p - d) / (1.0 + std::min(std::fabs(p), std::fabs(d)));
  }
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *menv = nullptr;
  intpnt_param param{};
  intpnt_stats stats{};
  SolveRun run;
};

// A problem in the interior point's form with the storage its record points
// into: columns as lists of (row, value), the cone layout and the
// semidefinite blocks. build() points a canonical record at it.
struct Problem {
  int32_t numrow = 0, numlin1 = 0, numlin2 = 0;
  std::vector<double> c, b, bnd;
  std::vector<std::vector<std::pair<int32_t, double>>> cols;
  // Cones: kind per block in layout order, with their member counts.
  int32_t kindnum[7] = {}, kindrownum[7] = {};
  std::vector<int32_t> conebeg, conelo, coneup, conebox, conefix, coneslot, conefixbeg;
  std::vector<int32_t> conelistbeg, conelist;
  std::vector<double> conepar;
  std::vector<int32_t> bardim;
  kosm *bara = nullptr, *barc = nullptr;
  // Built.
  std::vector<int32_t> acolnz, arowidx, slotsta, conesta;
  std::vector<int64_t> acolbeg;
  std::vector<double> aval, x, y, sp, sd, sd2, cdual, barx, bars;
  canonical can{};

  Problem() = default;
  Problem(const Problem &) = delete;
  ~Problem() {
    kosm_free(&bara);
    kosm_free(&barc);
  }
  int32_t numcone() const { return static_cast<int32_t>(conebeg.empty() ? 0 : conebeg.size() - 1); }
  int32_t numslot() const {
    int32_t n = numlin1 + 2 * numlin2;
    for (size_t i = 0; i < conelo.size(); ++i) n += conelo[i] + coneup[i] + 2 * conebox[i];
    return n;
  }
  int64_t packed() const {
    int64_t n = 0;
    for (int32_t d : bardim) n += int64_t{d} * (d + 1) / 2;
    return n;
  }
  // A cone block of kind k over the next columns (head and tail counts of
  // members with one and two bound slots).
  void addcone(int32_t kind, int32_t dim, std::array<int32_t, 2> lo = {}, std::array<int32_t, 2> box = {},
               double par = 0.0) {
    if (conebeg.empty()) conebeg.push_back(static_cast<int32_t>(cols.size()));
    coneslot.push_back(numslot());
    conefixbeg.push_back(0);
    conelistbeg.push_back(0);
    conepar.push_back(par);
    for (int i = 0; i < 2; ++i) {
      conelo.push_back(lo[i]);
      coneup.push_back(0);
      conebox.push_back(box[i]);
      conefix.push_back(0);
    }
    // Plain cones (no bounded members) lead their kind.
    if (lo[0] + lo[1] + box[0] + box[1] == 0 && kindrownum[kind] == kindnum[kind]) ++kindrownum[kind];
    ++kindnum[kind];
    cols.resize(cols.size() + dim);
    c.resize(cols.size(), 0.0);
    conebeg.push_back(static_cast<int32_t>(cols.size()));
  }
  void entry(int32_t row, int32_t col, double v) { cols[col].push_back({row, v}); }
  canonical *build(sysenv *sys, mathenv *menv) {
    const int32_t n = static_cast<int32_t>(cols.size()), nc = numcone();
    c.resize(n, 0.0);
    acolnz.clear(), acolbeg.clear(), arowidx.clear(), aval.clear();
    for (const auto &col : cols) {
      acolbeg.push_back(static_cast<int64_t>(arowidx.size()));
      acolnz.push_back(static_cast<int32_t>(col.size()));
      for (const auto &[r, v] : col) arowidx.push_back(r), aval.push_back(v);
    }
    const int32_t ns = numslot();
    slotsta.assign(ns + 1, 0), conesta.assign(nc + 1, 0);
    x.assign(n + 1, 0.0), y.assign(numrow + 1, 0.0), cdual.assign(n + 1, 0.0);
    sp.assign(ns + 1, 0.0), sd.assign(ns + 1, 0.0), sd2.assign(ns + 1, 0.0);
    barx.assign(packed() + 1, 0.0), bars.assign(packed() + 1, 0.0);
    bnd.resize(ns, 0.0);
    can = canonical{};
    can.sys = sys, can.mathenv = menv;
    can.numrow = numrow, can.numcol = n, can.numcone = nc, can.numlin1 = numlin1;
    can.numlin2 = numlin2;
    for (size_t i = 0; i < conelo.size(); ++i)
      can.numconelo += conelo[i], can.numconeup += coneup[i], can.numconebox += conebox[i];
    can.kindnum = kindnum, can.kindrownum = kindrownum;
    if (nc > 0) {
      can.conebeg = conebeg.data(), can.conelo = conelo.data(), can.coneup = coneup.data();
      can.conebox = conebox.data(), can.conefix = conefix.data(), can.coneslot = coneslot.data();
      can.conefixbeg = conefixbeg.data(), can.conelistbeg = conelistbeg.data();
      can.conelist = conelist.data(), can.conepar = conepar.data();
    }
    can.numbar = static_cast<int32_t>(bardim.size());
    can.bardim = bardim.data(), can.bara = bara, can.barc = barc;
    can.c = c.data(), can.nnz = static_cast<int64_t>(aval.size());
    can.acolnz = acolnz.data(), can.acolbeg = acolbeg.data(), can.arowidx = arowidx.data();
    can.aval = aval.data(), can.b = b.data(), can.bnd = bnd.data();
    can.x = x.data(), can.y = y.data(), can.slotprimal = sp.data(), can.slotdual = sd.data();
    can.slotdual2 = sd2.data(), can.slotsta = slotsta.data(), can.conesta = conesta.data();
    can.conedual = cdual.data(), can.barx = barx.data(), can.bars = bars.data();
    return &can;
  }
  // c'x + <barc, barx> of the solution written back.
  double objective() const {
    double v = 0.0;
    for (size_t j = 0; j < cols.size(); ++j) v += c[j] * x[j];
    if (barc) kosm_multrans(barc, &v, barx.data(), 1.0, 1.0);
    return v;
  }
};

// An SDPA problem in the interior point's form (see sdpa.h).
void fromsdpa(sysenv *sys, mathenv *menv, const sdpa::Problem &f, Problem *p) {
  p->numrow = f.m;
  p->b = f.c;
  // Diagonal blocks: one linear column per diagonal entry.
  std::vector<int32_t> colof(f.blocks.size(), -1), barof(f.blocks.size(), -1);
  for (size_t k = 0; k < f.blocks.size(); ++k) {
    if (f.blocks[k] < 0) {
      colof[k] = static_cast<int32_t>(p->cols.size());
      p->cols.resize(p->cols.size() - f.blocks[k]);
    } else {
      barof[k] = static_cast<int32_t>(p->bardim.size());
      p->bardim.push_back(f.blocks[k]);
    }
  }
  p->numlin1 = static_cast<int32_t>(p->cols.size());
  p->c.assign(p->cols.size(), 0.0);
  p->bnd.assign(p->cols.size(), 0.0);
  const int32_t nb = static_cast<int32_t>(p->bardim.size());
  p->bara = kosm_create(sys, menv, std::max(f.m, 1), std::max(nb, 1),
                        static_cast<int64_t>(f.entries.size()) + 1,
                        static_cast<int64_t>(f.entries.size()) + 1, 0, 0);
  p->barc = kosm_create(sys, menv, 1, std::max(nb, 1), static_cast<int64_t>(f.entries.size()) + 1,
                        static_cast<int64_t>(f.entries.size()) + 1, 0, 0);
  kosm_addcols(p->bara, f.m);
  kosm_addcols(p->barc, 1);
  // (block, matrix) -> entries; the maps keep the order of both.
  std::map<std::pair<int32_t, int32_t>, std::vector<std::tuple<int32_t, int32_t, double>>> blocks;
  for (const auto &[key, v] : f.entries) {
    const auto [mat, blk, r, col] = key;
    if (v == 0.0) continue;
    if (colof[blk] >= 0) {
      if (r != col) continue;
      if (mat == 0)
        p->c[colof[blk] + r] = -v;
      else
        p->cols[colof[blk] + r].push_back({mat - 1, v});
    } else {
      blocks[{barof[blk], mat}].push_back({r, col, v});
    }
  }
  for (int32_t k = 0; k < nb; ++k) {
    kosm_beginrow(p->bara, p->bardim[k]);
    kosm_beginrow(p->barc, p->bardim[k]);
    for (auto it = blocks.lower_bound({k, 0}); it != blocks.end() && it->first.first == k; ++it) {
      std::vector<int32_t> ri, ci;
      std::vector<double> v;
      for (const auto &[r, col, val] : it->second)
        ri.push_back(r), ci.push_back(col), v.push_back(it->first.second == 0 ? -val : val);
      kosm *dst = it->first.second == 0 ? p->barc : p->bara;
      kosm_appendblock(dst, it->first.second == 0 ? 0 : it->first.second - 1,
                       static_cast<int64_t>(v.size()), ri.data(), ci.data(), v.data());
    }
    kosm_endrow(p->bara);
    kosm_endrow(p->barc);
  }
}

// min x0 - x1 - 2 x2 subject to x0 + x1 + x2 = 4 with x0 >= 0, x1 in
// [0, 2], x2 in [-1, 3]: optimum -7 at (0, 1, 3).
TEST_F(IntpntSolve, LinearWithRangedBounds) {
  std::vector<double> c{1.0, -1.0, -2.0}, aval{1.0, 1.0, 1.0}, b{4.0};
  std::vector<double> bnd{0.0, 0.0, 2.0, 1.0, 3.0};
  std::vector<int32_t> acolnz{1, 1, 1}, arowidx{0, 0, 0}, sta(5, 0);
  std::vector<int64_t> acolbeg{0, 1, 2};
  std::vector<double> x(3), y(1), sp(5), sd(5), sd2(5);
  canonical can{};
  can.numrow = 1, can.numcol = 3, can.numlin1 = 1, can.numlin2 = 2, can.nnz = 3;
  can.c = c.data(), can.acolnz = acolnz.data(), can.acolbeg = acolbeg.data();
  can.arowidx = arowidx.data(), can.aval = aval.data(), can.b = b.data(), can.bnd = bnd.data();
  can.x = x.data(), can.y = y.data(), can.slotprimal = sp.data(), can.slotdual = sd.data();
  can.slotdual2 = sd2.data(), can.slotsta = sta.data();
  EXPECT_EQ(solve(&can), 0);
  EXPECT_EQ(can.solsta, 1);
  EXPECT_LE(relgap(), 1e-8);
  EXPECT_NEAR(run.cx / run.tau, -7.0, 1e-6);
  EXPECT_NEAR(x[2], 3.0, 1e-6);
  EXPECT_NEAR(x[1], 1.0, 1e-6);
}

// min t + p subject to u = (3, 4), q = 1, r = 2 with (t, u) in a quadratic
// cone and (p, q, r) in a rotated cone (2 p q >= r^2): optimum 5 + 2.
TEST_F(IntpntSolve, QuadraticAndRotatedCone) {
  std::vector<double> c{1.0, 0.0, 0.0, 1.0, 0.0, 0.0}, aval{1.0, 1.0, 1.0, 1.0};
  std::vector<double> b{3.0, 4.0, 1.0, 2.0};
  std::vector<int32_t> acolnz{0, 1, 1, 0, 1, 1}, arowidx{0, 1, 2, 3}, sta(1, 0), csta(2, 0);
  std::vector<int64_t> acolbeg{0, 0, 1, 2, 2, 3};
  std::vector<double> x(6), y(4), sp(1), sd(1), sd2(1), cdual(6);
  // Both cones plain: no bounds or fixed members.
  int32_t kindnum[7] = {0, 1, 1, 0, 0, 0, 0}, kindrownum[7] = {0, 1, 1, 0, 0, 0, 0};
  int32_t conebeg[3] = {0, 3, 6}, none[4] = {}, slot[2] = {}, fixbeg[2] = {}, listbeg[2] = {};
  double par[2] = {};
  canonical can{};
  can.numrow = 4, can.numcol = 6, can.numcone = 2;
  can.kindnum = kindnum, can.kindrownum = kindrownum, can.conebeg = conebeg;
  can.conelo = none, can.coneup = none, can.conebox = none, can.conefix = none;
  can.coneslot = slot, can.conefixbeg = fixbeg, can.conelistbeg = listbeg, can.conepar = par;
  can.nnz = 4;
  can.c = c.data(), can.acolnz = acolnz.data(), can.acolbeg = acolbeg.data();
  can.arowidx = arowidx.data(), can.aval = aval.data(), can.b = b.data();
  can.x = x.data(), can.y = y.data(), can.slotprimal = sp.data(), can.slotdual = sd.data();
  can.slotdual2 = sd2.data(), can.slotsta = sta.data(), can.conesta = csta.data();
  can.conedual = cdual.data();
  EXPECT_EQ(solve(&can), 0);
  EXPECT_EQ(can.solsta, 1);
  EXPECT_LE(relgap(), 1e-8);
  EXPECT_NEAR(run.cx / run.tau, 7.0, 1e-6);
  EXPECT_NEAR(x[0], 5.0, 1e-6);
}


// Whole runs against known optima: each ends with code 0, an optimal
// status, a relative gap of 1e-8 and the optimum in the written solution.
class IntpntSuite : public IntpntSolve {
 protected:
  // The feasibility tolerances the conic flow passes by default.
  void SetUp() override {
    IntpntSolve::SetUp();
    param.tolpfeas = param.toldfeas = 1e-8;
  }
  void expectoptimum(Problem *p, double opt, double tol) {
    const int32_t code = solve(p->build(sys, menv));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(p->can.prosta, 1);
    EXPECT_EQ(p->can.solsta, 1);
    EXPECT_LE(relgap(), 1e-8) << run.cx / run.tau << " " << run.by / run.tau;
    EXPECT_NEAR(p->objective(), opt, tol);
  }
};

// min t + p/10 + q subject to u1 + u2 = 2, (t, u1, u2) in a quadratic cone
// with u1 >= 1.5 and u2 in [0, 0.3], (p, q, r) in a rotated cone with p in
// [0, 2] and r >= 2: u = (1.7, 0.3), p = 2, q = 1, r = 2.
TEST_F(IntpntSuite, ConesWithBoundedMembers) {
  Problem p;
  p.numrow = 1;
  p.b = {2.0};
  p.addcone(CONIC_KIND_QUAD, 3, {0, 1}, {0, 1});
  p.addcone(CONIC_KIND_RQUAD, 3, {0, 1}, {1, 0});
  p.c = {1.0, 0.0, 0.0, 0.1, 1.0, 0.0};
  p.entry(0, 1, 1.0), p.entry(0, 2, 1.0);
  // Slots: u1 >= 1.5; u2 in [0, 0.3]; p in [0, 2]; r >= 2.
  p.bnd = {-1.5, 0.0, 0.3, 0.0, 2.0, -2.0};
  expectoptimum(&p, std::sqrt(2.98) + 1.2, 1e-7);
  EXPECT_NEAR(p.x[2], 0.3, 1e-7);
  EXPECT_NEAR(p.x[3], 2.0, 1e-7);
  EXPECT_NEAR(p.x[5], 2.0, 1e-7);
}

// Entropy: max sum -x_i log x_i subject to sum x_i = 1, as (1, x_i, t_i) in
// exponential cones (x0 >= x1 exp(x2/x1)): log 3 at the uniform point.
TEST_F(IntpntSuite, EntropyWithExponentialCones) {
  Problem p;
  p.numrow = 4;
  p.b = {1.0, 1.0, 1.0, 1.0};
  for (int i = 0; i < 3; ++i) {
    p.addcone(CONIC_KIND_PEXP, 3);
    p.c[3 * i + 2] = -1.0;
    p.entry(0, 3 * i + 1, 1.0);
    p.entry(1 + i, 3 * i, 1.0);
  }
  expectoptimum(&p, -std::log(3.0), 1e-7);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.x[3 * i + 1], 1.0 / 3.0, 1e-5);
}

// Log-sum-exp: minimize log(e^x1 + e^(x2 + 1) + e^(2 - x1 - x2)) as
// min t with (u_i, 1, a_i'x + b_i - t) in exponential cones and
// u1 + u2 + u3 = 1; x and t ranged in [-10, 10]. The three terms balance at
// x = (1, 0): 1 + log 3.
TEST_F(IntpntSuite, LogSumExp) {
  Problem p;
  p.numlin2 = 3;
  p.cols.resize(3);
  p.bnd.assign(6, 10.0);
  p.numrow = 7;
  p.b = {1.0, 1.0, 1.0, 1.0, 0.0, 1.0, 2.0};
  const double a[3][2] = {{1.0, 0.0}, {0.0, 1.0}, {-1.0, -1.0}};
  for (int i = 0; i < 3; ++i) {
    p.addcone(CONIC_KIND_PEXP, 3);
    const int32_t u = 3 + 3 * i;
    p.entry(0, u, 1.0);
    p.entry(1 + i, u + 1, 1.0);
    // z_i - a_i'x + t = b_i.
    p.entry(4 + i, u + 2, 1.0);
    for (int j = 0; j < 2; ++j)
      if (a[i][j] != 0.0) p.entry(4 + i, j, -a[i][j]);
    p.entry(4 + i, 2, 1.0);
  }
  p.c[2] = 1.0;
  // The feasibility tolerances bound the objective's accuracy, and x, where
  // the objective is flat, is known to its square root.
  expectoptimum(&p, 1.0 + std::log(3.0), 1e-6);
  EXPECT_NEAR(p.x[0], 1.0, 1e-3);
  EXPECT_NEAR(p.x[1], 0.0, 1e-3);
}

// Geometric programming in log variables: min 2x + 3y subject to x y >= 1
// as min 2 t1 + 3 t2 with (t1, 1, u), (t2, 1, v) in exponential cones and
// u + v - s = 0, s >= 0: 2 sqrt 6 at x = sqrt(3/2).
TEST_F(IntpntSuite, GeometricProgram) {
  Problem p;
  p.numlin1 = 1;
  p.cols.resize(1);
  p.bnd = {0.0};
  p.numrow = 3;
  p.b = {1.0, 1.0, 0.0};
  p.addcone(CONIC_KIND_PEXP, 3);
  p.addcone(CONIC_KIND_PEXP, 3);
  p.c[1] = 2.0, p.c[4] = 3.0;
  p.entry(0, 2, 1.0), p.entry(1, 5, 1.0);
  p.entry(2, 3, 1.0), p.entry(2, 6, 1.0), p.entry(2, 0, -1.0);
  expectoptimum(&p, 2.0 * std::sqrt(6.0), 1e-6);
  EXPECT_NEAR(p.x[1], std::sqrt(1.5), 1e-3);
}

// p-norm: min |z|_3 subject to z1 + 2 z2 + 3 z3 = 1 as min t with
// (r_i, t, z_i) in power cones of exponent 1/3 (r_i^(1/3) t^(2/3) >= |z_i|),
// r1 + r2 + r3 = t and the three copies of t equal: by Hoelder the optimum
// is 1/|(1, 2, 3)|_(3/2).
TEST_F(IntpntSuite, PNorm) {
  Problem p;
  p.numrow = 4;
  p.b = {0.0, 0.0, 0.0, 1.0};
  for (int i = 0; i < 3; ++i) {
    p.addcone(CONIC_KIND_PPOW, 3, {}, {}, 1.0 / 3.0);
    p.entry(0, 3 * i, 1.0);
    p.entry(3, 3 * i + 2, 1.0 + i);
  }
  p.entry(0, 1, -1.0);
  p.entry(1, 1, 1.0), p.entry(1, 4, -1.0);
  p.entry(2, 1, 1.0), p.entry(2, 7, -1.0);
  p.c[1] = 1.0;
  const double q = 1.0 + std::pow(2.0, 1.5) + std::pow(3.0, 1.5);
  expectoptimum(&p, 1.0 / std::pow(q, 2.0 / 3.0), 1e-7);
}

// SDPLIB problems with their published optima (to half a unit of the last
// digit given); the interior point minimizes the negated SDPA dual.
TEST_F(IntpntSuite, SdplibProblems) {
  const struct {
    const char *name;
    double opt, tol;
  } cases[] = {
      {"truss1", -8.999996, 0.5e-6},
      {"control1", 17.78463, 0.5e-5},
      {"theta1", 23.0, 1e-6},
      {"hinf1", 2.0326, 0.5e-4},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    sdpa::Problem f;
    ASSERT_TRUE(sdpa::read(std::string(KOVRA_TEST_DATA) + "/sdplib/" + k.name + ".dat-s", &f));
    Problem p;
    fromsdpa(sys, menv, f, &p);
    run = SolveRun{run.pool, run.buf};
    expectoptimum(&p, -k.opt, k.tol);
  }
}

// Infeasible problems end with a certificate that verifies on the data.
// Primal: x0 + t = -1 with x0 >= 0 and (t, u) in a quadratic cone; the ray
// y < 0 has b'y > 0, A'y - zsl = 0 on x0 (zsl <= 0) and A'y + s = 0 on the
// cone with s in the cone. Dual: min -x0 - x1 subject to x0 - x1 = 1, x >= 0;
// the ray x has A x = 0, x >= 0 and c'x < 0.
TEST_F(IntpntSuite, InfeasibleProblemsGiveCertificates) {
  {
    Problem p;
    p.numrow = 1;
    p.numlin1 = 1;
    p.cols.resize(1);
    p.bnd = {0.0};
    p.b = {-1.0};
    p.addcone(CONIC_KIND_QUAD, 2);
    p.c = {1.0, 1.0, 0.0};
    p.entry(0, 0, 1.0), p.entry(0, 1, 1.0);
    EXPECT_EQ(solve(p.build(sys, menv)), 0);
    EXPECT_EQ(p.can.prosta, 4);
    EXPECT_EQ(p.can.solsta, 5);
    const double y = p.y[0], z = p.sd[0], by = -y;
    ASSERT_GT(by, 0.0);
    EXPECT_LE(std::fabs(y - z), 1e-8 * by);
    EXPECT_LE(z, 1e-12 * by);
    // The cone's duals start at its first column.
    EXPECT_LE(std::fabs(y + p.cdual[0]), 1e-8 * by);
    EXPECT_GE(p.cdual[0] - std::fabs(p.cdual[1]), -1e-12 * by);
  }
  {
    Problem p;
    p.numrow = 1;
    p.numlin1 = 2;
    p.cols.resize(2);
    p.bnd = {0.0, 0.0};
    p.b = {1.0};
    p.c = {-1.0, -1.0};
    p.entry(0, 0, 1.0), p.entry(0, 1, -1.0);
    run = SolveRun{run.pool, run.buf};
    EXPECT_EQ(solve(p.build(sys, menv)), 0);
    EXPECT_EQ(p.can.prosta, 5);
    EXPECT_EQ(p.can.solsta, 6);
    const double cx = -p.x[0] - p.x[1];
    ASSERT_LT(cx, 0.0);
    EXPECT_LE(std::fabs(p.x[0] - p.x[1]), 1e-8 * -cx);
    EXPECT_GE(std::min(p.x[0], p.x[1]), -1e-12 * -cx);
  }
}

// A factor whose solves answer with the wrong sign: no step is ever
// accepted, each given-up iteration raises the absolute regularization
// (1e-12, then 1e-9), and the third ends the run as stalled (code 8).
TEST_F(IntpntSuite, FaultyFactorStalls) {
  Problem p;
  p.numrow = 1;
  p.numlin1 = 2;
  p.cols.resize(2);
  p.bnd = {0.0, 0.0};
  p.b = {1.0};
  p.c = {1.0, 2.0};
  p.entry(0, 0, 1.0), p.entry(0, 1, 1.0);
  run.fac.reversed = true;
  EXPECT_EQ(solve(p.build(sys, menv)), 8);
  EXPECT_EQ(p.can.solsta, 0);
  std::vector<double> regabs;
  for (const auto &q : run.fac.params) regabs.push_back(q[1]);
  EXPECT_EQ(regabs, (std::vector<double>{0.0, 1e-12, 1e-9}));
  EXPECT_EQ(run.iters, 3);
}

// The same run at one and at two threads, and twice at two: the same
// iterations and objectives (bit for bit at a fixed count).
TEST_F(IntpntSuite, ThreadCountsAgree) {
  sdpa::Problem f;
  ASSERT_TRUE(sdpa::read(std::string(KOVRA_TEST_DATA) + "/sdplib/truss1.dat-s", &f));
  std::vector<std::array<double, 3>> out;
  for (int32_t threads : {1, 2, 2}) {
    Problem p;
    fromsdpa(sys, menv, f, &p);
    run = SolveRun{run.pool, run.buf};
    param.numthreads = threads;
    EXPECT_EQ(solve(p.build(sys, menv)), 0);
    out.push_back({p.objective(), run.cx / run.tau, static_cast<double>(run.iters)});
  }
  EXPECT_EQ(out[1], out[2]);
  EXPECT_EQ(out[0][2], out[1][2]);
  EXPECT_NEAR(out[0][0], out[1][0], 1e-9);
}

}  // namespace intpntsolve_test
